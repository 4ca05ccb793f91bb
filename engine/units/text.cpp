/*
 * Writes numbers and trims white space the way JavaScript does, so the page and engine agree.
 * jsNumber tries precisions 1 to 17 until the digits read back to the same double, then lays them
 * out in fixed or exponent form. jsTrim uses jsSpaceAt to skip white space at both ends.
 */
#include "units/text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plankora {

std::string jsNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Negative zero also compares equal to 0, so it prints as "0".
  if (v == 0) return "0";
  // A whole number below 2^53 reads back from its own digits alone, which are then the shortest.
  if (v == std::floor(v) && std::fabs(v) < 9007199254740992.0) {
    char whole[24];
    return std::string(whole, std::to_chars(whole, whole + sizeof whole, static_cast<long long>(v)).ptr);
  }
  std::string sign = v < 0 ? "-" : "";
  double a = std::fabs(v);
  // Shortest digit string that reads back to the same double.
  char buf[40];
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, a);
    if (std::strtod(buf, nullptr) == a) break;
  }
  std::string s(buf);
  std::size_t e = s.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits += s[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int k = static_cast<int>(digits.size());
  int n = std::atoi(s.c_str() + e + 1) + 1;  // value = 0.digits x 10^n
  std::string out;
  // Example: 62.5 gives "6.25e+01", digits "625", k = 3, n = 2, so the second branch writes
  // "62.5".
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    // Example: 1e-7 gives digits "1" and n = -6, which falls outside the fixed range, so x = -7
    // and the result is "1e-7".
    int x = n - 1;
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += (x < 0 ? "e-" : "e+") + std::to_string(x < 0 ? -x : x);
  }
  return sign + out;
}

std::size_t jsSpaceAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  // ASCII space, plus tab through carriage return.
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  // Decode one UTF-8 sequence; malformed bytes are no white space.
  unsigned cp = 0;
  std::size_t len = 0;
  // Only two- and three-byte sequences are decoded; any other lead byte gives 0.
  if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
  else return 0;
  // A sequence cut off by the end of the text counts as no space.
  if (i + len > s.size()) return 0;
  for (std::size_t j = 1; j < len; ++j) {
    unsigned char d = static_cast<unsigned char>(s[i + j]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  bool space = cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
               cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
  return space ? len : 0;
}

std::string jsTrim(std::string_view s) {
  std::size_t b = 0;
  while (std::size_t n = jsSpaceAt(s, b)) b += n;
  // Scan forward remembering where the last non-space character ends.
  std::size_t end = b, i = b;
  // A space after the last kept character never moves end, so trailing white space drops out.
  while (i < s.size()) {
    if (std::size_t n = jsSpaceAt(s, i)) {
      i += n;
    } else {
      ++i;
      end = i;
    }
  }
  return std::string(s.substr(b, end - b));
}

}  // namespace plankora
