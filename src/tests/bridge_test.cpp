#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <set>
#include <string>

#include "assets.hpp"
#include "bridge.hpp"
#include "z85.hpp"

using namespace plankora::host;
using nlohmann::json;

namespace {

const std::string kKey = "0123456789abcdefghij";

std::string request(const json& j) { return j.dump(); }

json parse(const std::string& s) { return json::parse(s); }

}  // namespace

TEST(InvokeKey, Z85OfKnownBytes) {
  // The reference vector of the Z85 description: 86 4F D2 6F B5 59 F7 5B -> "HelloWorld".
  std::array<std::uint8_t, 16> b{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B,
                                 0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(b), "HelloWorldHelloWorld");
  EXPECT_EQ(z85Encode({}), "00000000000000000000");
}

TEST(InvokeKey, FreshKeysDifferAndUseTheAlphabet) {
  const std::string alphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string k = makeInvokeKey();
    ASSERT_EQ(k.size(), 20u);
    EXPECT_EQ(k.find_first_not_of(alphabet), std::string::npos) << k;
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(BridgeCheck, RefusesWhatItMust) {
  Bridge bridge(kKey);
  struct Case {
    const char* name;
    std::string message;
    const char* status;
  };
  const Case cases[] = {
      {"wrong key", request({{"key", "x123456789abcdefghij"}, {"cmd", "dialog.save"}}), "refused"},
      {"key of another length", request({{"key", "short"}, {"cmd", "dialog.save"}}), "refused"},
      {"no key", request({{"cmd", "dialog.save"}}), "refused"},
      {"key not a text", request({{"key", 5}, {"cmd", "dialog.save"}}), "refused"},
      {"ungranted command", request({{"key", kKey}, {"cmd", "window.setPosition"}}), "refused"},
      {"reading files is not granted", request({{"key", kKey}, {"cmd", "fs.readTextFile"}}), "refused"},
      {"no command", request({{"key", kKey}}), "bad-request"},
      {"not JSON", "{key: nope", "bad-request"},
      {"JSON but not an object", "[1,2]", "bad-request"},
      {"arguments not an object", request({{"key", kKey}, {"cmd", "dialog.save"}, {"args", "x"}}), "bad-request"},
      {"oversized", std::string(kMaxRequestBytes + 1, ' '), "too-large"},
  };
  for (const auto& c : cases) {
    CheckedRequest r = bridge.check(c.message);
    EXPECT_FALSE(r.ok) << c.name;
    json reply = parse(r.reply);
    EXPECT_EQ(reply["status"], c.status) << c.name;
    EXPECT_TRUE(reply["error"].is_string()) << c.name;
  }
}

TEST(BridgeCheck, AcceptsGrantedCommandsWithTheKey) {
  Bridge bridge(kKey);
  for (const char* cmd : {"dialog.save", "dialog.message", "dialog.confirm", "fs.writeTextFile", "opener.openUrl"}) {
    CheckedRequest r = bridge.check(request({{"key", kKey}, {"cmd", cmd}, {"args", {{"a", 1}}}}));
    ASSERT_TRUE(r.ok) << cmd << " " << r.reply;
    EXPECT_EQ(r.cmd, cmd);
    EXPECT_EQ(r.args["a"], 1);
  }
  CheckedRequest noArgs = bridge.check(request({{"key", kKey}, {"cmd", "dialog.save"}}));
  ASSERT_TRUE(noArgs.ok);
  EXPECT_TRUE(noArgs.args.is_object());
}

TEST(BridgeWrite, OnlyPathsTheSaveDialogReturned) {
  Bridge bridge(kKey);
  EXPECT_FALSE(bridge.mayWrite("/home/u/order.plnk"));
  bridge.rememberSavePath("/home/u/order.plnk");
  EXPECT_TRUE(bridge.mayWrite("/home/u/order.plnk"));
  EXPECT_FALSE(bridge.mayWrite("/home/u/../u/order.plnk"));
  EXPECT_FALSE(bridge.mayWrite("/home/u/.bashrc"));
}

TEST(BridgeLinks, HttpsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.org/help", true}, {"HTTPS://example.org", true},
      {"http://example.org", false},      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},     {"mailto:a@b.c", false},
      {"https://", false},                {"https://a.org/x y", false},
      {"https://a.org/\n", false},        {"", false},
  };
  for (auto [url, ok] : cases) EXPECT_EQ(Bridge::linkAllowed(url), ok) << url;
}

TEST(BridgeReplies, AreJsonWithStatus) {
  EXPECT_EQ(parse(Bridge::okReply("/tmp/a b.csv")), (json{{"status", "ok"}, {"value", "/tmp/a b.csv"}}));
  EXPECT_EQ(parse(Bridge::okReply(nullptr))["value"], nullptr);
  json err = parse(Bridge::errorReply("refused", "quote \" and \\ and \xff"));
  EXPECT_EQ(err["status"], "refused");
  EXPECT_TRUE(err["error"].is_string());
}

namespace {

std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

}  // namespace

TEST(Assets, ResolveDecompressAndType) {
  const std::string index = "<p>index</p>", help = "<p>help</p>", guide = "<p>guide</p>";
  const std::string bi = brotli(index), bh = brotli(help), bg = brotli(guide);
  auto u = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
  const EmbeddedAsset table[] = {
      {"/index.html", u(bi), bi.size(), index.size()},
      {"/help.html", u(bh), bh.size(), help.size()},
      {"/guide/index.html", u(bg), bg.size(), guide.size()},
  };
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
  damaged.size /= 2;
  EXPECT_FALSE(decompress(damaged).has_value());

  EXPECT_EQ(mimeTypeFor("/index.html"), "text/html");
  EXPECT_EQ(mimeTypeFor("/manifest.webmanifest"), "application/manifest+json");
  EXPECT_EQ(mimeTypeFor("/favicon.ico"), "image/x-icon");
  EXPECT_EQ(mimeTypeFor("/icon-192.png"), "image/png");
  EXPECT_EQ(mimeTypeFor("/sw.js"), "text/javascript");
}
