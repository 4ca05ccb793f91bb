/*
 * Checks the messages the page posts before any command runs, and writes the files the user chose.
 * A message is first screened from its first bytes and its length alone: the key is compared at a
 * fixed offset and the command is read there and matched against the grants. It is then parsed in
 * full under a nesting limit, the key and command are checked again, and the arguments are matched
 * against the command's schema. Save-dialog paths are kept in a mutex-guarded map from shown text
 * to path bytes, and writes are allowed through that map. A file's text may arrive in numbered
 * parts that PartedWrites joins; the whole text is then encoded, written to a temporary file and
 * renamed over the target.
 */
#include "bridge.hpp"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <random>
#include <vector>

namespace plankora::host {

namespace {

// These are the fixed grants; grants() also accepts the constructor's extra set, which is how the
// test build's commands pass.
constexpr std::array<std::string_view, 5> kGranted = {
    "dialog.save", "dialog.message", "dialog.confirm", "fs.writeTextFile", "opener.openUrl"};

// This is the literal start of every accepted message: {"key":" then the key, then ","cmd":" and
// the command. Valid JSON with its members in another order, or spaced differently, is refused at
// screening.
constexpr std::string_view kKeyOpen = "{\"key\":\"";
constexpr std::string_view kCmdOpen = "\",\"cmd\":\"";
constexpr std::size_t kMaxCmdChars = 40;

// Compares without an early exit, so the time taken says nothing about the key.
bool sameKey(std::string_view a, std::string_view b) {
  // Differing lengths return at once. For equal lengths every byte pair is XORed and ORed into
  // diff, so one differing bit anywhere makes the result false.
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= unsigned(a[i] ^ b[i]);
  return diff == 0;
}

using json = nlohmann::json;

// One member of the arguments: its name, whether it must be there, and its check.
struct Member {
  std::string_view name;
  bool required;
  // The check returns an error text for a bad value and none for a good one. It is called only
  // when the member is present.
  std::optional<std::string> (*check)(const json&);
};

// This shared check for text members needs a JSON string of at most max bytes, counted as stored
// UTF-8 bytes rather than characters; what names the member in the error.
std::optional<std::string> text(const json& v, std::size_t max, std::string_view what) {
  if (!v.is_string()) return std::string(what) + " must be a text";
  if (v.get_ref<const std::string&>().size() > max) return std::string(what) + " is too long";
  return std::nullopt;
}

// Each filter is exactly {name, extensions}: at most 16 filters, 16 extensions each, and names of
// up to 200 bytes. Extensions are held to letters, digits, _, - and + because saveDialog turns
// each into a "*.ext" glob, so no wildcard or bracket reaches the pattern.
std::optional<std::string> filters(const json& v) {
  if (!v.is_array()) return "filters must be a list";
  if (v.size() > 16) return "too many filters";
  for (const auto& f : v) {
    if (!f.is_object()) return "each filter must be an object";
    for (auto it = f.begin(); it != f.end(); ++it)
      if (it.key() != "name" && it.key() != "extensions") return "unknown filter member: " + it.key();
    auto name = f.find("name");
    if (name == f.end()) return "a filter needs a name";
    if (auto e = text(*name, 200, "a filter's name")) return e;
    auto ext = f.find("extensions");
    if (ext == f.end() || !ext->is_array()) return "a filter's extensions must be a list";
    if (ext->size() > 16) return "too many extensions";
    for (const auto& x : *ext) {
      if (!x.is_string()) return "an extension must be a text";
      const auto& s = x.get_ref<const std::string&>();
      if (s.empty() || s.size() > 16 ||
          !std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+'; }))
        return "an extension may hold letters, digits, _, - and + only";
    }
  }
  return std::nullopt;
}

// [index, count] of one part of a file's text.
std::optional<std::string> part(const json& v) {
  // is_number_unsigned refuses negatives and fractions, so the uint64 reads below cannot wrap.
  // Example: [2, 3] passes; [3, 3], [0, 0] and [0, 5000] are refused.
  if (!v.is_array() || v.size() != 2 || !v[0].is_number_unsigned() || !v[1].is_number_unsigned())
    return "part must be [index, count]";
  auto i = v[0].get<std::uint64_t>(), n = v[1].get<std::uint64_t>();
  if (n == 0 || i >= n || n > 4096) return "part must be [index, count] with index < count <= 4096";
  return std::nullopt;
}

// The schemas are built once on first use as a function-local static and only read afterwards. A
// command absent from this map gets no argument checks here.
const std::map<std::string_view, std::vector<Member>>& schemas() {
  static const std::map<std::string_view, std::vector<Member>> s = {
      {"dialog.save",
       {{"defaultPath", false, [](const json& v) { return text(v, 4096, "defaultPath"); }},
        {"filters", false, filters}}},
      {"dialog.message", {{"message", true, [](const json& v) { return text(v, kMaxRequestBytes, "message"); }}}},
      {"dialog.confirm", {{"message", true, [](const json& v) { return text(v, kMaxRequestBytes, "message"); }}}},
      {"fs.writeTextFile",
       {{"path", true, [](const json& v) { return text(v, 4096, "path"); }},
        {"text", true, [](const json& v) { return text(v, kMaxWriteBytes, "text"); }},
        {"part", false, part},
        {"encoding", false, [](const json& v) -> std::optional<std::string> {
           // "utf-8" is not accepted here: leaving encoding out asks for UTF-8, since
           // encodeFileText treats an empty encoding as UTF-8.
           if (!v.is_string() || v.get_ref<const std::string&>() != "windows-1256") return "encoding must be \"windows-1256\"";
           return std::nullopt;
         }}}},
      {"opener.openUrl", {{"url", true, [](const json& v) { return text(v, 8192, "url"); }}}},
  };
  return s;
}

// Decodes one sequence at s[i] and sets len on success. Lead bytes 80–C1 and F5–FF are refused
// outright; the checks after the loop refuse overlong three- and four-byte forms, surrogates and
// code points above U+10FFFF. Example: E2 82 AC builds 0x2, 0x82, 0x20AC, so len = 3; ED A0 80
// builds 0xD800 and is refused.
bool validUtf8(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) { len = 1; return true; }
  if (c >= 0xc2 && c <= 0xdf) { n = 2; cp = c & 0x1f; }
  else if (c >= 0xe0 && c <= 0xef) { n = 3; cp = c & 0x0f; }
  else if (c >= 0xf0 && c <= 0xf4) { n = 4; cp = c & 0x07; }
  else return false;
  // A sequence cut short by the end of s is invalid and is never read past the end.
  if (i + n > s.size()) return false;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return false;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  if ((n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)))
    return false;
  len = n;
  return true;
}

}  // namespace

bool Bridge::granted(std::string_view cmd) {
  return std::find(kGranted.begin(), kGranted.end(), cmd) != kGranted.end();
}

bool Bridge::grants(std::string_view cmd) const {
  return granted(cmd) || extra_.count(std::string(cmd)) > 0;
}

// Every command has the same limit; screen and parse still ask it per command after the general
// size check.
std::size_t Bridge::limitFor(std::string_view) { return kMaxRequestBytes; }

Screened Bridge::screen(std::string_view head, std::size_t size) const {
  Screened r;
  if (size > kMaxRequestBytes) {
    r.reply = errorReply("too-large", "request larger than the bridge accepts");
    return r;
  }
  // Without the right key nothing else is looked at, and nothing else is said.
  if (head.size() < kKeyOpen.size() + key_.size() + kCmdOpen.size() || head.substr(0, kKeyOpen.size()) != kKeyOpen ||
      !sameKey(head.substr(kKeyOpen.size(), key_.size()), key_) ||
      head.substr(kKeyOpen.size() + key_.size(), kCmdOpen.size()) != kCmdOpen) {
    r.reply = errorReply("refused", "invalid invoke key");
    return r;
  }
  // rest starts at the command's first character. With a 32-character key it begins at offset
  // 8+32+9 = 49, leaving 47 of the 96 head characters for the command and its closing quote.
  std::string_view rest = head.substr(kKeyOpen.size() + key_.size() + kCmdOpen.size());
  std::size_t end = rest.find('"');
  // The command ends at the next quote. A backslash is refused because an escape would make the
  // raw text differ from the decoded name that parse compares with. An empty name, a name over 40
  // characters, or no quote within the head counts as missing.
  if (end == std::string_view::npos || end == 0 || end > kMaxCmdChars ||
      rest.substr(0, end).find('\\') != std::string_view::npos) {
    r.reply = errorReply("bad-request", "missing command");
    return r;
  }
  std::string cmd(rest.substr(0, end));
  if (!grants(cmd)) {
    r.reply = errorReply("refused", "command not allowed: " + cmd);
    return r;
  }
  if (size > limitFor(cmd)) {
    r.reply = errorReply("too-large", "request larger than the bridge accepts for " + cmd);
    return r;
  }
  r.ok = true;
  r.cmd = std::move(cmd);
  return r;
}

// Counts brackets outside strings; inside a string a backslash skips the next character, so an
// escaped quote does not end it. Example with maxDepth 1: "[[1]]" fails at the second '[', while
// ["[["] passes because its inner brackets are inside a string. Malformed bracketing is left to
// the JSON parser.
bool Bridge::depthWithin(std::string_view s, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Works in two passes. First every present member must be named in the schema; then each schema
// member is looked up, with absent optional ones skipped, absent required ones failing and present
// ones checked. Example for dialog.message: {} gives "missing argument: message", and
// {"message":"hi","x":1} gives "unknown argument: x".
std::optional<std::string> Bridge::argumentError(std::string_view cmd, const json& args) {
  if (!args.is_object()) return "arguments must be an object";
  auto s = schemas().find(cmd);
  if (s == schemas().end()) return std::nullopt;  // a command of the test build: checked where it runs
  for (auto it = args.begin(); it != args.end(); ++it)
    if (std::none_of(s->second.begin(), s->second.end(), [&](const Member& m) { return m.name == it.key(); }))
      return "unknown argument: " + it.key();
  for (const auto& m : s->second) {
    auto v = args.find(m.name);
    if (v == args.end()) {
      if (m.required) return "missing argument: " + std::string(m.name);
      continue;
    }
    if (auto e = m.check(*v)) return e;
  }
  return std::nullopt;
}

CheckedRequest Bridge::parse(std::string_view message, const std::string& cmd) const {
  CheckedRequest r;
  // The size is checked again in bytes, because screening may have seen only the UTF-16 length.
  if (message.size() > limitFor(cmd)) {
    r.reply = errorReply("too-large", "request larger than the bridge accepts for " + cmd);
    return r;
  }
  // This runs before parsing, so deep nesting is refused without the parser building it.
  if (!depthWithin(message, kMaxDepth)) {
    r.reply = errorReply("bad-request", "request nested too deeply");
    return r;
  }
  // With exceptions off, bad JSON yields a discarded value instead of throwing.
  json msg = json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) {
    r.reply = errorReply("bad-request", "request is not a JSON object");
    return r;
  }
  auto key = msg.find("key");
  // The key and command are read again from the parsed object and must match the screened ones, so
  // text that screens as one command but parses as another is refused.
  if (key == msg.end() || !key->is_string() || !sameKey(key->get_ref<const std::string&>(), key_)) {
    r.reply = errorReply("refused", "invalid invoke key");
    return r;
  }
  auto c = msg.find("cmd");
  if (c == msg.end() || !c->is_string() || c->get_ref<const std::string&>() != cmd) {
    r.reply = errorReply("bad-request", "the command is given twice");
    return r;
  }
  for (auto it = msg.begin(); it != msg.end(); ++it)
    if (it.key() != "key" && it.key() != "cmd" && it.key() != "args") {
      r.reply = errorReply("bad-request", "unknown request member: " + it.key());
      return r;
    }
  auto args = msg.find("args");
  // An absent or null args becomes an empty object, so a command whose members are all optional
  // may leave it out.
  json a = (args == msg.end() || args->is_null()) ? json::object() : std::move(*args);
  if (auto e = argumentError(cmd, a)) {
    r.reply = errorReply("bad-request", *e);
    return r;
  }
  r.ok = true;
  r.cmd = cmd;
  r.args = std::move(a);
  return r;
}

CheckedRequest Bridge::check(std::string_view message) const {
  // Screening sees only the first kHeadChars bytes and the full byte size; parse runs only when
  // screening accepted.
  Screened s = screen(message.substr(0, kHeadChars), message.size());
  if (!s.ok) {
    CheckedRequest r;
    r.reply = std::move(s.reply);
    return r;
  }
  return parse(message, s.cmd);
}

// Example: the bytes "a", FF, "b" become "a", EF BF BD, "b". The bad byte turns into U+FFFD and
// the walk moves on one byte, so each bad byte yields one replacement.
std::string Bridge::displayPath(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (validUtf8(bytes, i, len)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

// The map key is the text the page will send back. Two byte paths with the same shown text replace
// each other, and the later one wins. Without shown, displayPath supplies the text.
std::string Bridge::grantSavePath(const std::string& bytes, std::optional<std::string> shown) {
  std::string s = shown ? *shown : displayPath(bytes);
  std::lock_guard lock(mu_);
  savePaths_[s] = bytes;
  return s;
}

std::optional<std::string> Bridge::grantedPath(const std::string& shown) const {
  std::lock_guard lock(mu_);
  auto it = savePaths_.find(shown);
  if (it == savePaths_.end()) return std::nullopt;
  // This returns a copy made under the lock, so the caller keeps no reference into the map.
  return it->second;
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
  // The replace handler writes invalid UTF-8 inside a value as U+FFFD instead of throwing, so a
  // value holding bad bytes still yields a reply.
  return nlohmann::json{{"status", "ok"}, {"value", value}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Bridge::errorReply(std::string_view status, std::string_view message) {
  return nlohmann::json{{"status", status}, {"error", message}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

PartedWrites::Step PartedWrites::add(const std::string& path, std::string_view text, std::size_t index,
                                     std::size_t count) {
  Step s;
  // Index 0 opens or restarts the file's entry and drops any text gathered before. A new file is
  // refused while 8 others are pending.
  if (index == 0) {
    if (pending_.size() >= 8 && !pending_.count(path)) {
      s.error = "too many files are being written";
      return s;
    }
    pending_[path] = Pending{{}, 0, count};
  }
  auto it = pending_.find(path);
  // Every later part must carry the expected next index and the same count. A mismatch drops the
  // file's gathered text, so the sender must start again at part 0.
  if (it == pending_.end() || it->second.next != index || it->second.count != count) {
    if (it != pending_.end()) pending_.erase(it);
    s.error = "a part of the file's text came out of order";
    return s;
  }
  if (it->second.text.size() + text.size() > kMaxWriteBytes) {
    pending_.erase(it);
    s.error = "the text is larger than the host writes";
    return s;
  }
  it->second.text.append(text);
  // Example with count 3: parts 0, 1 and 2 raise next to 1, 2 and 3. At 3 the whole text is moved
  // out and the entry is erased.
  if (++it->second.next == count) {
    s.complete = true;
    s.text = std::move(it->second.text);
    pending_.erase(it);
  }
  return s;
}

// ---- writing -----------------------------------------------------------------------------

std::optional<std::string> encodeFileText(std::string_view utf8, std::string_view encoding) {
  // An empty encoding means UTF-8, and the text passes through unchanged.
  if (encoding.empty() || encoding == "utf-8") return std::string(utf8);
  if (encoding != "windows-1256") return std::nullopt;
  iconv_t cd = iconv_open("WINDOWS-1256", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(utf8.size(), '\0');  // never longer: one byte per character
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size(), outLeft = out.size();
  char* o = out.data();
  std::size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  // iconv returns (size_t)-1 on a character the code page lacks or on a bad input sequence.
  // Leftover input is refused as well, so a partial conversion is never returned.
  if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  // outLeft counts the unused tail, so this trims the output to the bytes actually written.
  out.resize(out.size() - outLeft);
  return out;
}

WriteResult writeFileReplacing(const std::string& path, std::string_view bytes) {
  auto fail = [](std::string what) { return WriteResult{false, std::move(what) + ": " + std::strerror(errno)}; };
  std::string target = path;
  struct stat st {};
  // lstat sees a symbolic link itself rather than its target.
  bool exists = ::lstat(path.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // The link stays; the file it points at is replaced.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      // realpath resolves every link in the chain. It fails for a link whose target does not
      // exist, which ends the write.
      target = real;
      std::free(real);
      exists = ::stat(target.c_str(), &st) == 0;
    } else {
      return fail("the link's target cannot be followed");
    }
  }
  if (exists && !S_ISREG(st.st_mode)) return WriteResult{false, "not a regular file"};
  std::size_t slash = target.rfind('/');
  // Examples: "/home/u/a.txt" gives dir "/home/u" and base "a.txt"; "/a.txt" gives dir "/";
  // "a.txt" gives dir ".". The temporary file sits in the same directory, so the final rename
  // stays on one file system.
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary name adds 15 characters to base, so a long base is swapped for a fixed one to
  // keep the name under the common 255-byte limit.
  if (base.size() > 200) base = "plankora";

  std::random_device rd;
  std::string tmp;
  int fd = -1;
  // O_EXCL never opens an existing file. A name collision (EEXIST) retries with a new random
  // suffix up to 16 times; any other error ends the write at once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(rd()));
    tmp = dir + "/." + base + "." + suffix + ".part";
    // The mode passes through the umask, as for any new file.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return fail("the file could not be created");
  }
  if (fd < 0) return fail("the file could not be created");
  auto abandon = [&](std::string what) {
    // Keeps the first failure's errno across close and unlink, so the reported reason is the
    // original one.
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    return fail(std::move(what));
  };
  // A replaced file's permission bits, the setuid, setgid and sticky bits among them, are copied
  // to the new file; a brand-new file keeps its umask-reduced mode.
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Writes in chunks of at most 1 MiB. EINTR retries, and a zero-byte write counts as failure so
    // the loop cannot spin.
    ssize_t n = ::write(fd, bytes.data() + done, std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return abandon("the file could not be written");
    done += static_cast<std::size_t>(n);
  }
  // Syncing comes before the rename, so the name never points at data not yet on disk.
  if (::fsync(fd) != 0) return abandon("the file could not be written");
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return fail("the file could not be written");
  }
  // rename replaces target in one step. On failure the temporary file is removed and the old file
  // stays as it was.
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(tmp.c_str());
    errno = saved;
    return fail("the file could not be replaced");
  }
  // Syncing the directory makes the rename itself durable. A failure here is not reported, because
  // the file is already in place.
  if (int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return WriteResult{true, {}};
}

}  // namespace plankora::host
