#pragma once
// The bridge's bookkeeping, kept apart from GTK so it is testable without a display:
// the invoke key, the command grants, request checks, argument checks, replies, the
// write-path rule and the file writing itself.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace plankora::host {

// Any request: larger ones are refused before they are parsed. A file's text larger than one
// request travels in parts (bridge-world.js sends them, PartedWrites gathers them).
inline constexpr std::size_t kMaxRequestBytes = 1u << 20;
// One file's text, all its parts together.
inline constexpr std::size_t kMaxWriteBytes = 32u << 20;
// Arrays and objects nested deeper than this are refused before they are parsed.
inline constexpr int kMaxDepth = 16;
// How much of the start of a request screening reads: the key and the command are in it.
inline constexpr std::size_t kHeadChars = 96;

// What the O(1) screening found: the command, or the refusal to send back.
struct Screened {
  bool ok = false;
  std::string cmd;
  std::string reply;  // set when !ok
};

struct CheckedRequest {
  bool ok = false;
  std::string cmd;
  nlohmann::json args;  // an object whose members passed the command's checks
  std::string reply;    // set when !ok: the refusal to send back
};

struct WriteResult {
  bool ok = false;
  std::string error;
};

class Bridge {
 public:
  explicit Bridge(std::string invokeKey, std::set<std::string> extraGrants = {})
      : key_(std::move(invokeKey)), extra_(std::move(extraGrants)) {}

  const std::string& key() const { return key_; }

  // Screening without parsing, from the first bytes of a message and its length: the
  // bridge script writes {"key":"…","cmd":"…","args":…} in that order, so the key is compared
  // and the command read at fixed places. `size` may be a lower bound of the byte size (the
  // length in UTF-16 units), which refuses a message that is surely too large.
  Screened screen(std::string_view head, std::size_t size) const;

  // The full check on a screened message: size, nesting, JSON, key and command again (a
  // repeated member must not change them), then the arguments of the command. Thread-safe.
  CheckedRequest parse(std::string_view message, const std::string& cmd) const;

  // screen and parse in one.
  CheckedRequest check(std::string_view message) const;

  // Commands the window may call; everything else is refused.
  static bool granted(std::string_view cmd);
  bool grants(std::string_view cmd) const;
  static std::size_t limitFor(std::string_view cmd);

  // Nesting of arrays and objects stays within maxDepth (strings are skipped).
  static bool depthWithin(std::string_view json, int maxDepth);
  // The arguments' members and their kinds; an error text when one is wrong.
  static std::optional<std::string> argumentError(std::string_view cmd, const nlohmann::json& args);

  // Only a path that the Save dialog returned in this run may be written. The page is given
  // `shown` (the path as text: itself when it is UTF-8); the host keeps the bytes it stands for,
  // so a path that is not UTF-8 round-trips. The latest grant of a text wins. Thread-safe.
  std::string grantSavePath(const std::string& bytes, std::optional<std::string> shown = std::nullopt);
  std::optional<std::string> grantedPath(const std::string& shown) const;
  void rememberSavePath(const std::string& path) { grantSavePath(path); }
  bool mayWrite(const std::string& path) const { return grantedPath(path).has_value(); }

  // The path as UTF-8 text: unchanged when valid, each invalid byte as U+FFFD otherwise.
  static std::string displayPath(std::string_view bytes);

  // The link service opens https addresses only.
  static bool linkAllowed(std::string_view url);

  static std::string okReply(const nlohmann::json& value);
  static std::string errorReply(std::string_view status, std::string_view message);

 private:
  std::string key_;
  std::set<std::string> extra_;
  mutable std::mutex mu_;
  std::map<std::string, std::string> savePaths_;  // shown text -> path bytes
};

// The parts of files' texts, gathered until each file's last part. Used by one thread only.
class PartedWrites {
 public:
  struct Step {
    bool complete = false;  // the last part came: `text` is the whole text
    std::string text;
    std::string error;      // a part out of order, or too much text
  };
  Step add(const std::string& path, std::string_view text, std::size_t index, std::size_t count);
  std::size_t pendingFiles() const { return pending_.size(); }

 private:
  struct Pending {
    std::string text;
    std::size_t next = 0, count = 0;
  };
  std::map<std::string, Pending> pending_;
};

// The bytes a file's text is written as: UTF-8 as it is, or the one other encoding a file format
// of ours needs (a release-12 drawing reads its text in the code page its header names).
// Nothing when the encoding is unknown or the text holds a character it lacks.
std::optional<std::string> encodeFileText(std::string_view utf8, std::string_view encoding);

// Writes `bytes` to a new file beside `path` and renames it over `path`, so a failed or
// interrupted write leaves the old file whole. A symbolic link is followed and kept; the old
// file's permissions are kept. Blocking: call it off the main loop.
WriteResult writeFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace plankora::host
