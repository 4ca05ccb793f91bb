/*
 * Tests the host's bridge and helpers through their public calls: invoke-key generation, checking
 * and screening of page messages, the record of paths the save dialog granted, gathering of parted
 * writes, link filtering, reply text, whole-file replacement on disk, file text encoding and the
 * embedded asset table. Most tests build a Bridge around the fixed kKey and feed it hand-written
 * JSON text, because the checks depend on member order and raw bytes that a json object would not
 * keep. File tests work in a fresh folder under /tmp that is removed when the test ends. The asset
 * test compresses its pages with Brotli at run time so that the table's sizes match real data.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "assets.hpp"
#include "bridge.hpp"
#include "z85.hpp"

using namespace plankora::host;
using nlohmann::json;

namespace {

// Twenty characters, the length makeInvokeKey produces. The "wrong key" case changes only one
// character, and the "short" case changes only the length.
const std::string kKey = "0123456789abcdefghij";

// A request as the bridge script writes it: key, command, arguments, in that order.
std::string request(const std::string& key, const std::string& cmd, const json& args = json::object()) {
  // Built by joining strings rather than dumping one object, because nlohmann::json's default
  // object sorts its members, which would put args before key.
  return "{\"key\":" + json(key).dump() + ",\"cmd\":" + json(cmd).dump() + ",\"args\":" + args.dump() + "}";
}
// Used only where member order cannot change the outcome, since dumping a json object sorts its
// members.
std::string request(const json& j) { return j.dump(); }

json parse(const std::string& s) { return json::parse(s); }

// Throws if the reply is not JSON, and gtest counts that as a failure.
std::string status(const std::string& reply) { return parse(reply)["status"]; }

}  // namespace

// Sixteen bytes encode to twenty characters, five for each four bytes, which is the length of an
// invoke key.
TEST(InvokeKey, Z85OfKnownBytes) {
  // The reference vector of the Z85 description: 86 4F D2 6F B5 59 F7 5B -> "HelloWorld".
  std::array<std::uint8_t, 16> b{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(b), "HelloWorldHelloWorld");
  EXPECT_EQ(z85Encode({}), "00000000000000000000");
}

// Fifty fresh keys go into a set, so any repeat would leave the set smaller than fifty.
TEST(InvokeKey, FreshKeysDifferAndUseTheAlphabet) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string k = makeInvokeKey();
    ASSERT_EQ(k.size(), 20u);
    // find_first_not_of returns npos only when every character of the key is in the alphabet.
    EXPECT_EQ(k.find_first_not_of(alphabet), std::string::npos) << k;
    // The key sits in the request without escaping.
    EXPECT_EQ(k.find_first_of("\"\\"), std::string::npos) << k;
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// Each case must be refused, and its status shows which stage caught it. A bad or misplaced key,
// an unreadable start, or a missing or ungranted command gives "refused". A message that passes
// those stages but has malformed content gives "bad-request", and size gives "too-large".
TEST(BridgeCheck, RefusesWhatItMust) {
  Bridge bridge(kKey);
  struct Case {
    const char* name;
    std::string message;
    const char* status;
  };
  // The "a message over 1 MiB" case exceeds the limit only because of the wrapper around the
  // message. "deep nesting" puts 100 arrays inside args.
  const Case cases[] = {
      {"wrong key", request("x123456789abcdefghij", "dialog.save"), "refused"},
      {"key of another length", request("short", "dialog.save"), "refused"},
      {"no key", request({{"cmd", "dialog.save"}}), "refused"},
      {"key not a text", "{\"key\":5,\"cmd\":\"dialog.save\",\"args\":{}}", "refused"},
      {"key after the command", "{\"cmd\":\"dialog.save\",\"key\":\"" + kKey + "\",\"args\":{}}", "refused"},
      {"ungranted command", request(kKey, "window.setPosition"), "refused"},
      {"reading files is not granted", request(kKey, "fs.readTextFile"), "refused"},
      {"no command", "{\"key\":\"" + kKey + "\"}", "refused"},
      {"empty command", request(kKey, ""), "bad-request"},
      {"escaped command", request(kKey, "dialog.sav\\e"), "bad-request"},
      {"not JSON", "{key: nope", "refused"},
      {"JSON but not an object", "[1,2]", "refused"},
      {"broken JSON after the key", "{\"key\":\"" + kKey + "\",\"cmd\":\"dialog.save\",\"args\":{", "bad-request"},
      {"arguments not an object", request(kKey, "dialog.save", "x"), "bad-request"},
      {"a second command member", "{\"key\":\"" + kKey + "\",\"cmd\":\"dialog.message\",\"args\":{\"message\":\"m\"},\"cmd\":\"fs.writeTextFile\"}", "bad-request"},
      {"an unknown member", "{\"key\":\"" + kKey + "\",\"cmd\":\"dialog.save\",\"args\":{},\"x\":1}", "bad-request"},
      {"oversized", std::string(kMaxRequestBytes + 1, ' '), "too-large"},
      {"a message over 1 MiB", request(kKey, "dialog.message", {{"message", std::string(kMaxRequestBytes, 'x')}}), "too-large"},
      {"deep nesting", "{\"key\":\"" + kKey + "\",\"cmd\":\"dialog.message\",\"args\":{\"message\":" +
                           std::string(100, '[') + "\"m\"" + std::string(100, ']') + "}}", "bad-request"},
  };
  for (const auto& c : cases) {
    CheckedRequest r = bridge.check(c.message);
    EXPECT_FALSE(r.ok) << c.name;
    json reply = parse(r.reply);
    EXPECT_EQ(reply["status"], c.status) << c.name << " " << r.reply;
    // Every refusal carries an error text, so the page always has a reason to show.
    EXPECT_TRUE(reply["error"].is_string()) << c.name;
  }
}

// screen judges a message from its first kHeadChars characters and its declared length alone,
// before any parsing.
TEST(BridgeCheck, ScreensFromTheHeadAndTheLength) {
  Bridge bridge(kKey);
  // Nested arrays without a key: refused from the first bytes and the length, never parsed.
  std::string head(kHeadChars, '[');
  EXPECT_EQ(status(bridge.screen(head, 1000).reply), "refused");
  // With the same keyless head at 30 MiB, the status is "too-large" and not "refused", so the
  // length is judged before the missing key.
  EXPECT_EQ(status(bridge.screen(head, 30u << 20).reply), "too-large");
  std::string keyed = request(kKey, "dialog.message", {{"message", std::string(200, 'x')}}).substr(0, kHeadChars);
  // A head holding the key and command is enough for screen to pass the message and report its
  // command.
  Screened small = bridge.screen(keyed, 300);
  ASSERT_TRUE(small.ok) << small.reply;
  EXPECT_EQ(small.cmd, "dialog.message");
  // The length bound depends on the command: the same dialog.message head passes at 300 bytes but
  // fails at 4 MiB.
  EXPECT_EQ(status(bridge.screen(keyed, 4u << 20).reply), "too-large");
  // A file's text larger than one request comes in parts.
  std::string write = request(kKey, "fs.writeTextFile", {{"path", "/p"}, {"text", "t"}}).substr(0, kHeadChars);
  // For a write, exactly kMaxRequestBytes passes and one byte more fails, so larger texts must be
  // sent as parts.
  EXPECT_TRUE(bridge.screen(write, kMaxRequestBytes).ok);
  EXPECT_EQ(status(bridge.screen(write, kMaxRequestBytes + 1).reply), "too-large");
}

TEST(BridgeCheck, NestingIsBounded) {
  // Both bracket kinds count toward depth. Here the object, the array and the inner arrays make 3,
  // which is within 3, while the next case reaches 4.
  EXPECT_TRUE(Bridge::depthWithin("{\"a\":[[1],[2]]}", 3));
  EXPECT_FALSE(Bridge::depthWithin("{\"a\":[[[1]]]}", 3));
  // Brackets inside a string, even after an escaped quote, are not counted, so only the outer
  // object counts toward the limit of 1.
  EXPECT_TRUE(Bridge::depthWithin("{\"a\":\"[[[[[[\\\"[[[[\"}", 1));
  // A megabyte of open brackets must fail the depth test, so it is never handed to the parser.
  EXPECT_FALSE(Bridge::depthWithin(std::string(1u << 20, '['), kMaxDepth));
}

// Every request has the right key and a granted command, so only the arguments' shape can fail,
// and each case must give "bad-request". The cases cover wrong member types, missing required
// members, the unknown member title, extensions that are not plain texts, part pairs whose index
// is negative or not below the count, and encodings other than the accepted text.
TEST(BridgeCheck, ArgumentsOfTheWrongKindAreRefused) {
  Bridge bridge(kKey);
  struct Case {
    const char* cmd;
    json args;
  };
  const Case cases[] = {
      {"dialog.message", {{"message", 5}}},
      {"dialog.message", {{"message", nullptr}}},
      {"dialog.message", json::object()},
      {"dialog.confirm", {{"message", nullptr}}},
      {"dialog.confirm", {{"message", {1, 2}}}},
      {"dialog.save", {{"filters", {{{"name", 7}}}}}},
      {"dialog.save", {{"filters", {{{"name", "CSV"}, {"extensions", {"csv", 3}}}}}}},
      {"dialog.save", {{"filters", {{{"name", "CSV"}, {"extensions", {"*/x"}}}}}}},
      {"dialog.save", {{"filters", "csv"}}},
      {"dialog.save", {{"filters", {"csv"}}}},
      {"dialog.save", {{"defaultPath", 1}}},
      {"dialog.save", {{"title", "x"}}},
      {"fs.writeTextFile", {{"path", "/p"}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", 5}}},
      {"fs.writeTextFile", {{"path", 1}, {"text", "t"}}},
      {"opener.openUrl", {{"url", false}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", "t"}, {"part", {2, 2}}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", "t"}, {"part", {-1, 2}}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", "t"}, {"part", "0/2"}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", "t"}, {"encoding", "latin1"}}},
      {"fs.writeTextFile", {{"path", "/p"}, {"text", "t"}, {"encoding", 1256}}},
      {"opener.openUrl", json::object()},
  };
  for (const auto& c : cases) {
    CheckedRequest r = bridge.check(request(kKey, c.cmd, c.args));
    EXPECT_FALSE(r.ok) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(status(r.reply), "bad-request") << c.cmd << " " << c.args.dump();
  }
}

TEST(BridgeCheck, AcceptsGrantedCommandsWithTheKey) {
  Bridge bridge(kKey);
  const std::pair<const char*, json> cases[] = {
      {"dialog.save", {{"defaultPath", "a.csv"}, {"filters", {{{"name", "CSV"}, {"extensions", {"csv"}}}}}}},
      {"dialog.save", json::object()},
      {"dialog.message", {{"message", "hello"}}},
      {"dialog.confirm", {{"message", ""}}},
      {"fs.writeTextFile", {{"path", "/tmp/a"}, {"text", "x"}}},
      {"fs.writeTextFile", {{"path", "/tmp/a"}, {"text", "x"}, {"part", {0, 3}}}},
      {"fs.writeTextFile", {{"path", "/tmp/a"}, {"text", "x"}, {"encoding", "windows-1256"}}},
      {"opener.openUrl", {{"url", "https://example.org"}}},
  };
  for (const auto& [cmd, args] : cases) {
    CheckedRequest r = bridge.check(request(kKey, cmd, args));
    ASSERT_TRUE(r.ok) << cmd << " " << r.reply;
    EXPECT_EQ(r.cmd, cmd);
    // The arguments the bridge returns must equal the ones sent, member for member.
    EXPECT_EQ(r.args, args);
  }
  // A request with no args member is accepted and given an object, so handlers need not test
  // whether args is present.
  CheckedRequest noArgs = bridge.check("{\"key\":\"" + kKey + "\",\"cmd\":\"dialog.save\"}");
  ASSERT_TRUE(noArgs.ok) << noArgs.reply;
  EXPECT_TRUE(noArgs.args.is_object());
  // A command of the test build only where the bridge was given it.
  EXPECT_FALSE(bridge.check(request(kKey, "test.stall")).ok);
  // Extra commands passed to the constructor are granted for that bridge only.
  EXPECT_TRUE(Bridge(kKey, {"test.stall"}).check(request(kKey, "test.stall")).ok);
}

// A path becomes writable only once rememberSavePath records it, and the match is on the exact
// text. An equivalent path spelled with ".." fails, and so does another file in the same folder.
TEST(BridgeWrite, OnlyPathsTheSaveDialogReturned) {
  Bridge bridge(kKey);
  EXPECT_FALSE(bridge.mayWrite("/home/u/order.plnk"));
  bridge.rememberSavePath("/home/u/order.plnk");
  EXPECT_TRUE(bridge.mayWrite("/home/u/order.plnk"));
  EXPECT_FALSE(bridge.mayWrite("/home/u/../u/order.plnk"));
  EXPECT_FALSE(bridge.mayWrite("/home/u/.bashrc"));
}

TEST(BridgeWrite, PathsThatAreNotUtf8RoundTrip) {
  Bridge bridge(kKey);
  const std::string latin1 = "/home/u/caf\xe9.csv";  // one byte that is not UTF-8
  // The text returned for the page has each byte that is not UTF-8 replaced, so it survives JSON.
  std::string shown = bridge.grantSavePath(latin1);
  EXPECT_EQ(shown, "/home/u/caf\xef\xbf\xbd.csv");
  // The text the page is given goes through JSON and back, and names the same bytes.
  json reply = parse(Bridge::okReply(shown));
  ASSERT_EQ(bridge.grantedPath(reply["value"]).value(), latin1);
  // The raw bytes are not themselves a granted path. A write reaches them only through grantedPath
  // with the text the page was shown.
  EXPECT_FALSE(bridge.mayWrite(latin1));
  // A display name given by the caller (GLib's, in the file-name encoding) works the same way.
  EXPECT_EQ(bridge.grantSavePath(latin1, "/home/u/caf\xc3\xa9.csv"), "/home/u/caf\xc3\xa9.csv");
  EXPECT_EQ(bridge.grantedPath("/home/u/caf\xc3\xa9.csv").value(), latin1);
  EXPECT_EQ(Bridge::displayPath("/ok/\xd8\xb7\xd9\x88\xd9\x84"), "/ok/\xd8\xb7\xd9\x88\xd9\x84");
  // Each byte of this ill-formed sequence becomes its own replacement character, giving three for
  // three bytes.
  EXPECT_EQ(Bridge::displayPath("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// Parts for different paths are kept apart. A path's text is returned whole only when its last
// index, count minus one, arrives after all the parts before it.
TEST(BridgeWrite, PartsAreGatheredInOrder) {
  PartedWrites w;
  EXPECT_FALSE(w.add("/a", "one ", 0, 3).complete);
  EXPECT_FALSE(w.add("/b", "other", 0, 2).complete);
  EXPECT_FALSE(w.add("/a", "two ", 1, 3).complete);
  PartedWrites::Step last = w.add("/a", "three", 2, 3);
  ASSERT_TRUE(last.complete);
  EXPECT_EQ(last.text, "one two three");
  // Out of order: refused, and the file's parts so far are dropped.
  EXPECT_FALSE(w.add("/b", "x", 1, 3).error.empty());
  EXPECT_FALSE(w.add("/b", "x", 1, 2).error.empty());
  EXPECT_FALSE(w.add("/c", "x", 1, 2).error.empty());
  EXPECT_TRUE(w.add("/d", "whole", 0, 1).complete);
  // /a and /d completed, /b was dropped and /c never started, so nothing is left pending.
  EXPECT_EQ(w.pendingFiles(), 0u);
  // No more than 32 MiB in all.
  std::string mib(1u << 20, 'x');
  PartedWrites big;
  std::string error;
  // The loop stops at the first error, and the test requires one to appear before all forty parts
  // are added.
  for (std::size_t i = 0; i < 40 && error.empty(); ++i) error = big.add("/big", mib, i, 40).error;
  EXPECT_FALSE(error.empty());
}

TEST(BridgeLinks, HttpsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/help", true}, {"HTTPS://example.org", true},
      {"http://example.org", false},      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},     {"mailto:a@b.c", false},
      {"https://", false},                {"https://a.org/x y", false},
      {"https://a.org/\n", false},        {"", false},
  };
  // Only https with something after the scheme passes, in either letter case. A space or a newline
  // anywhere makes the link fail.
  for (auto [url, ok] : cases) EXPECT_EQ(Bridge::linkAllowed(url), ok) << url;
}

TEST(BridgeReplies, AreJsonWithStatus) {
  EXPECT_EQ(parse(Bridge::okReply("/tmp/a b.csv")), (json{{"status", "ok"}, {"value", "/tmp/a b.csv"}}));
  // A null value becomes JSON null, not the string "null".
  EXPECT_EQ(parse(Bridge::okReply(nullptr))["value"], nullptr);
  // The error text holds a quote, a backslash and a non-UTF-8 byte, and the reply must still parse
  // as JSON.
  json err = parse(Bridge::errorReply("refused", "quote \" and \\ and \xff"));
  EXPECT_EQ(err["status"], "refused");
  EXPECT_TRUE(err["error"].is_string());
}

namespace {

std::string slurp(const std::string& p) {
  // Read in binary mode so the comparison is against the exact bytes on disk.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/plankora-test-XXXXXX";
    // mkdtemp fills the X's in the buffer in place, so the path is copied into a string before the
    // buffer goes out of scope.
    path = ::mkdtemp(t);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  // Counts the folder's entries, to show that no temporary file was left behind.
  std::size_t entries() const {
    return std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator());
  }
};

}  // namespace

TEST(FileWrite, ReplacesWholeAndKeepsTheMode) {
  TempDir d;
  const std::string p = d.path + "/order.csv";
  ASSERT_TRUE(writeFileReplacing(p, "first").ok);
  EXPECT_EQ(slurp(p), "first");
  ::chmod(p.c_str(), 0640);
  WriteResult r = writeFileReplacing(p, std::string(100000, 'x'));
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(slurp(p), std::string(100000, 'x'));
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The replacement file must end up with the permission bits the old one had.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(d.entries(), 1u);  // no temporary file left beside it
}

TEST(FileWrite, AFailedWriteKeepsTheOldFile) {
  TempDir d;
  const std::string p = d.path + "/order.plnk";
  ASSERT_TRUE(writeFileReplacing(p, "the old project").ok);
  // A file-size limit makes the write fail half way, as a full disk would.
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // A limit of 4096 bytes is far below the 1 MiB being written, so the write fails part way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  WriteResult r = writeFileReplacing(p, std::string(1u << 20, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(slurp(p), "the old project");
  // Only the original file remains, so the partly written one was removed.
  EXPECT_EQ(d.entries(), 1u);
  // A folder that went away: refused with a reason, nothing written.
  EXPECT_FALSE(writeFileReplacing(d.path + "/gone/x.csv", "x").ok);
}

TEST(FileWrite, FollowsALinkAndKeepsIt) {
  TempDir d;
  const std::string real = d.path + "/real.csv", link = d.path + "/link.csv";
  ASSERT_TRUE(writeFileReplacing(real, "a").ok);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  // Writing through the link must change the file it points to, and the link must stay a link.
  ASSERT_TRUE(writeFileReplacing(link, "b").ok);
  EXPECT_EQ(slurp(real), "b");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_FALSE(writeFileReplacing(d.path, "x").ok);  // a folder is not a file
}

namespace {

std::string brotli(const std::string& raw) {
  // Sized by BrotliEncoderMaxCompressedSize, then shrunk to the length the encoder writes back
  // into size.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

}  // namespace

TEST(FileText, EncodedAsTheFileNeeds) {
  struct Case {
    const char* what;
    std::string text, encoding;
    std::optional<std::string> bytes;
  } cases[] = {
      {"UTF-8 as it is", "\xd9\x84 1", "", "\xd9\x84 1"},
      {"Arabic in Windows-1256", "\xd9\x84\xd9\x88\xd8\xad 1\n", "windows-1256", "\xe1\xe6\xcd 1\n"},
      {"an escape form stays text", "\\U+4E2D", "windows-1256", "\\U+4E2D"},
      {"a character the code page lacks", "\xe4\xb8\xad", "windows-1256", std::nullopt},
      {"an encoding the host does not write", "a", "latin1", std::nullopt},
  };
  // nullopt means the text cannot be written. That happens for a character the code page lacks or
  // an encoding the host does not know. An empty encoding leaves UTF-8 as it is.
  for (const auto& c : cases) EXPECT_EQ(encodeFileText(c.text, c.encoding), c.bytes) << c.what;
}

TEST(Assets, ResolveDecompressAndType) {
  const std::string index = "<p>index</p>", help = "<p>help</p>", guide = "<p>guide</p>";
  const std::string bi = brotli(index), bh = brotli(help), bg = brotli(guide);
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  // Each entry holds the path, the compressed bytes, their length and the uncompressed length.
  const EmbeddedAsset table[] = {
      {"/index.html", u(bi), bi.size(), index.size()},
      {"/help.html", u(bh), bh.size(), help.size()},
      {"/guide/index.html", u(bg), bg.size(), guide.size()},
  };
  // The root and the empty path map to index. A path with no extension tries ".html" and then
  // "/index.html". A query is dropped, and an unknown path falls back to the index page.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},       {"", "/index.html"},          {"/help", "/help.html"},
      {"/help/", "/help.html"},   {"/guide", "/guide/index.html"}, {"/nothing.js", "/index.html"},
      {"/index.html?x=1", "/index.html"},
  };
  for (auto [req, want] : cases) {
    const EmbeddedAsset* a = resolveAsset(table, req);
    ASSERT_NE(a, nullptr) << req;
    EXPECT_EQ(a->path, want) << req;
  }
  EXPECT_EQ(decompress(table[1]).value(), help);
  EmbeddedAsset damaged = table[1];
  // Halving the compressed length cuts the stream short, and decompress reports that as no value
  // rather than partial text.
  damaged.size /= 2;
  EXPECT_FALSE(decompress(damaged).has_value());

  // The type is chosen from the file's extension.
  EXPECT_EQ(mimeTypeFor("/index.html"), "text/html");
  EXPECT_EQ(mimeTypeFor("/manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mimeTypeFor("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(mimeTypeFor("/icon-192.png"), "image/png");
  EXPECT_EQ(mimeTypeFor("/sw.js"), "text/javascript");
}
