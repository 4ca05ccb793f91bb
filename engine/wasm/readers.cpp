#include "wasm/readers.hpp"

#include <cmath>
#include <cstdlib>

#include "units/text.hpp"

namespace plankora {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipSpace(const std::string& s, std::size_t i) {
  while (std::size_t n = jsSpaceAt(s, i)) i += n;
  return i;
}

std::size_t digitsFrom(const std::string& s, std::size_t i) {
  while (i < s.size() && digit(s[i])) ++i;
  return i;
}

double readDouble(const std::string& s, std::size_t b, std::size_t e) {
  // strtod reads the whole matched text; the match has only signs, digits, '.', 'e'.
  std::string t = s.substr(b, e - b);
  return std::strtod(t.c_str(), nullptr);
}

}  // namespace

std::string jsString(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string: return v.get<std::string>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return jsNumber(v.get<double>());
    case nlohmann::json::value_t::array: {
      std::string out;
      bool first = true;
      for (const auto& el : v) {
        if (!first) out += ",";
        first = false;
        if (!el.is_null()) out += jsString(el);
      }
      return out;
    }
    case nlohmann::json::value_t::object: return "[object Object]";
    default: return "";
  }
}

double num(const nlohmann::json& v) {
  if (v.is_null()) return 0;
  // A number's text is its shortest digits, which read back to the number itself (and -0 is
  // written 0).
  if (v.is_number()) {
    const double d = v.get<double>();
    return d == 0 || !std::isfinite(d) ? 0 : d;
  }
  return numText(jsString(v));
}

double numText(const std::string& s) {
  std::size_t b = skipSpace(s, 0), i = b;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intEnd = digitsFrom(s, i);
  std::size_t end;
  if (intEnd > i) {
    end = intEnd;
    if (end < s.size() && s[end] == '.') end = digitsFrom(s, end + 1);
  } else if (i < s.size() && s[i] == '.' && i + 1 < s.size() && digit(s[i + 1])) {
    end = digitsFrom(s, i + 1);
  } else {
    return 0;
  }
  // An exponent counts only when it is complete.
  if (end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
    std::size_t j = end + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t k = digitsFrom(s, j);
    if (k > j) end = k;
  }
  double n = readDouble(s, b, end);
  return std::isfinite(n) ? n : 0;
}

std::optional<double> whole(const nlohmann::json& v) {
  if (v.is_null()) return std::nullopt;
  if (v.is_number()) {
    // At least 1 and below 10^21 a number is written in plain digits, whose whole part is the
    // number's own (no whole number lies between a number and its shortest digits, or those
    // would be the number).
    const double d = v.get<double>();
    if (d == 0) return 0.0;
    if (std::fabs(d) >= 1 && std::fabs(d) < 1e21) return std::trunc(d);
  }
  return wholeText(jsString(v));
}

std::optional<double> wholeText(const std::string& s) {
  std::size_t b = skipSpace(s, 0), i = b;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t end = digitsFrom(s, i);
  if (end == i) return std::nullopt;
  // Too many digits to be finite is no number: a count must never become infinite.
  double n = readDouble(s, b, end);
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

bool truthy(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return v.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: {
      double d = v.get<double>();
      return d != 0 && !std::isnan(d);
    }
    case nlohmann::json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: return true;
    default: return false;
  }
}

bool exactlyFalse(const nlohmann::json& v) { return v.is_boolean() && !v.get<bool>(); }

Switch readSwitch(const nlohmann::json& v) { return {truthy(v), exactlyFalse(v)}; }

}  // namespace plankora
