/*
 * Checks the value readers and the number and text formatting against a shared table and fixed
 * cases. Also checks that the JSON boundary answers malformed buildUnits input with an error
 * object and reads typed text, fractional quantities and missing switches.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "units/text.hpp"
#include "wasm/boundary.hpp"
#include "wasm/readers.hpp"

using nlohmann::json;
using namespace plankora;

namespace {

// A missing or malformed file makes json::parse throw, which fails the test.
json vectors() {
  std::ifstream in(std::string(PLANKORA_SOURCE_DIR) + "/tests/vectors/readers.json");
  return json::parse(in);
}

}  // namespace

// The page reads the same table with its own readers.
TEST(Readers, SharedTable) {
  const json t = vectors();
  for (const auto& c : t.at("num")) EXPECT_EQ(num(c[0]), c[1].get<double>()) << "num " << c[0].dump();
  for (const auto& c : t.at("whole")) {
    // A null expectation means no value. Otherwise -12345 stands in for an empty result, so the
    // check fails instead of throwing.
    auto got = whole(c[0]);
    if (c[1].is_null())
      EXPECT_FALSE(got.has_value()) << "whole " << c[0].dump();
    else
      EXPECT_EQ(got.value_or(-12345), c[1].get<double>()) << "whole " << c[0].dump();
  }
  for (const auto& c : t.at("truthy")) EXPECT_EQ(truthy(c[0]), c[1].get<bool>()) << "truthy " << c[0].dump();
  for (const auto& c : t.at("exactlyFalse"))
    EXPECT_EQ(exactlyFalse(c[0]), c[1].get<bool>()) << "exactlyFalse " << c[0].dump();
}

// jsNumber follows JavaScript's number-to-string rules: exponent form at 1e21 and up and below
// 1e-6, and negative zero as 0. jsTrim strips Unicode spaces at the ends only.
TEST(Readers, NumbersWrittenAsThePageWritesThem) {
  struct Case { double v; const char* s; };
  for (auto c : {Case{62.5, "62.5"}, Case{120, "120"}, Case{0.1 + 0.2, "0.30000000000000004"}, Case{1e21, "1e+21"},
                 Case{1e20, "100000000000000000000"}, Case{1e-7, "1e-7"}, Case{0.000001, "0.000001"},
                 Case{-1.5e-9, "-1.5e-9"}, Case{123456.789, "123456.789"}, Case{-0.0, "0"}})
    EXPECT_EQ(jsNumber(c.v), c.s);
  EXPECT_EQ(jsTrim("\u00A0 g \u3000"), "g");
  EXPECT_EQ(jsTrim("  "), "");
  EXPECT_EQ(jsTrim("\u0627 \u0628"), "\u0627 \u0628");
}

// Bad input at the boundary comes back as {"error": ...}, never as a crash.
TEST(Boundary, BuildUnitsRefusesBadInput) {
  // Covers bad syntax, wrong nesting, a null piece, bad sizes, a huge quantity, a notch as wide as
  // the piece or of zero width, and settings that are not an object.
  const char* cases[] = {
      "not json",
      "{}",
      "[5, {}]",
      "[[null], {}]",
      R"([[{"id":"a","w":-100,"h":60,"qty":1}], {}])",
      R"([[{"id":"a","w":"abc","h":60,"qty":1}], {}])",
      R"([[{"id":"a","w":100,"h":0,"qty":1}], {}])",
      R"([[{"id":"a","w":100,"h":60,"qty":1e12}], {}])",
      R"([[{"id":"a","w":100,"h":60,"qty":1,"shape":"L","notchW":100,"notchH":20}], {}])",
      R"([[{"id":"a","w":100,"h":60,"qty":1,"shape":"L","notchW":0,"notchH":20}], {}])",
      R"([[], 7])",
  };
  for (const char* c : cases) {
    json out = json::parse(callJson("buildUnits", c));
    ASSERT_TRUE(out.is_object()) << c;
    EXPECT_TRUE(out.contains("error")) << c;
  }
  // An unknown function name also gives an error.
  json unknown = json::parse(callJson("nope", "[]"));
  EXPECT_TRUE(unknown.contains("error"));
}

TEST(Boundary, BuildUnitsReadsStoredValues) {
  // Sizes as typed text, a quantity with a fraction, a switch left out.
  json out = json::parse(callJson(
      "buildUnits", R"([[{"id":"a","w":"100","h":"60.0","qty":"2.7","label":"","orient":"auto",
                          "holes":[{"shape":"circle","d":"10","fromLeft":"5"}]}], {"kerf":"0.5"}])"));
  ASSERT_TRUE(out.is_array()) << out.dump();
  // The quantity 2.7 yields two units.
  ASSERT_EQ(out.size(), 2u);
  // An empty label falls back to width × height.
  EXPECT_EQ(out[0]["members"][0]["label"], "100\u00D760");
  EXPECT_EQ(out[0]["orients"].size(), 1u);  // allowRotation missing: singles stay as entered
  EXPECT_EQ(out[0]["members"][0]["holes"][0]["d"], 10.0);
  EXPECT_FALSE(out[0].contains("groupName"));
  // An L with an empty notch runs as a rectangle.
  json l = json::parse(callJson("buildUnits", R"([[{"id":"l","w":100,"h":60,"qty":1,"shape":"L"}], {}])"));
  // Only the array shape is checked, showing that no error came back.
  ASSERT_TRUE(l.is_array()) << l.dump();
}
