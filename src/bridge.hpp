#pragma once
// The bridge's bookkeeping, kept apart from GTK so it is testable without a display:
// the invoke key, the command grants, request checks, replies and the write-path rule.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plankora::host {

// Larger messages are refused before they are parsed.
inline constexpr std::size_t kMaxRequestBytes = 32u << 20;

struct CheckedRequest {
  bool ok = false;
  std::string cmd;
  nlohmann::json args;
  std::string reply;  // set when !ok: the refusal to send back
};

class Bridge {
 public:
  explicit Bridge(std::string invokeKey) : key_(std::move(invokeKey)) {}

  const std::string& key() const { return key_; }

  // Parses one message from the page and checks its size, shape, key and grant.
  CheckedRequest check(std::string_view message) const;

  // Commands the window may call; everything else is refused.
  static bool granted(std::string_view cmd);

  // Only a path that the Save dialog returned in this run may be written.
  void rememberSavePath(const std::string& path) { savePaths_.insert(path); }
  bool mayWrite(const std::string& path) const { return savePaths_.count(path) > 0; }

  // The link service opens https addresses only.
  static bool linkAllowed(std::string_view url);

  static std::string okReply(const nlohmann::json& value);
  static std::string errorReply(std::string_view status, std::string_view message);

 private:
  std::string key_;
  std::set<std::string> savePaths_;
};

}  // namespace plankora::host
