#include "bridge.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace plankora::host {

namespace {

constexpr std::array<std::string_view, 5> kGranted = {
    "dialog.save", "dialog.message", "dialog.confirm", "fs.writeTextFile", "opener.openUrl"};

// Compares without an early exit, so the time taken says nothing about the key.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool Bridge::granted(std::string_view cmd) {
  return std::find(kGranted.begin(), kGranted.end(), cmd) != kGranted.end();
}

CheckedRequest Bridge::check(std::string_view message) const {
  CheckedRequest r;
  if (message.size() > kMaxRequestBytes) {
    r.reply = errorReply("too-large", "request larger than the bridge accepts");
    return r;
  }
  nlohmann::json msg = nlohmann::json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    r.reply = errorReply("bad-request", "request is not a JSON object");
    return r;
  }
  auto key = msg.find("key");
  if (key == msg.end() || !key->is_string() || !sameKey(key->get_ref<const std::string&>(), key_)) {
    r.reply = errorReply("refused", "invalid invoke key");
    return r;
  }
  auto cmd = msg.find("cmd");
  if (cmd == msg.end() || !cmd->is_string()) {
    r.reply = errorReply("bad-request", "missing command");
    return r;
  }
  if (!granted(cmd->get_ref<const std::string&>())) {
    r.reply = errorReply("refused", "command not allowed: " + cmd->get<std::string>());
    return r;
  }
  auto args = msg.find("args");
  if (args != msg.end() && !args->is_object() && !args->is_null()) {
    r.reply = errorReply("bad-request", "arguments must be an object");
    return r;
  }
  r.ok = true;
  r.cmd = cmd->get<std::string>();
  r.args = (args == msg.end() || args->is_null()) ? nlohmann::json::object() : *args;
  return r;
}

bool Bridge::linkAllowed(std::string_view url) {
  constexpr std::string_view https = "https://";
  if (url.size() <= https.size()) return false;
  for (std::size_t i = 0; i < https.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != https[i]) return false;
  // No control characters or spaces: the address goes to the system's handler as one argument.
  return std::none_of(url.begin(), url.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f;
  });
}

std::string Bridge::okReply(const nlohmann::json& value) {
  return nlohmann::json{{"status", "ok"}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Bridge::errorReply(std::string_view status, std::string_view message) {
  return nlohmann::json{{"status", status}, {"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace plankora::host
