#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "wasm/boundary.hpp"
#include "wasm/result_text.hpp"

using namespace plankora;
using nlohmann::json;

namespace {

std::string dumped(const TrialResult& r) { return toJson(r).dump(-1, ' ', false, json::error_handler_t::replace); }

UnitRef unitWith(std::string id, std::string label, bool group) {
  auto u = std::make_shared<Unit>();
  u->id = id;
  u->typeKey = id;
  u->kind = group ? "group" : "single";
  if (group) {
    u->groupName = "island \"north\"";
    u->veinEdge = "h";
    u->veinAlign = "center";
  }
  u->w = 120.25;
  u->h = 60;
  u->orients = {{120.25, 60, false}, {60, 120.25, true}};
  UnitMember m;
  m.uid = id + "#0";
  m.srcId = id;
  m.label = std::move(label);
  m.w = 120.25;
  m.h = 60;
  m.shape = "L";
  m.notchW = 30;
  m.notchH = -0.0;
  m.holes = {HoleSpec{"circle", 5, 0, 0, true, 0, 8}, HoleSpec{"rect", 0, 4.5, 3, false, 1e-7, 1e21}};
  m.idx = 3;
  m.oy = 0.1;
  u->members = {m, m};
  return u;
}

}  // namespace

// The result text is written by hand in the document's key order and number format; every kind
// of record and value a result holds must come out as the document dumps it.
TEST(ResultText, WritesWhatTheDocumentDumps) {
  auto slab = std::make_shared<PoolSlab>();
  slab->id = "S#1";
  slab->typeId = "S";
  slab->no = 2;
  slab->label = "\u0631\u062E\u0627\u0645 a\\b";
  slab->w = 330;
  slab->h = 160.5;
  slab->cost = std::numeric_limits<double>::infinity();
  slab->defects = {{10, 20.75, 1, 1}};

  SlabLayout a;
  a.sheet = slab;
  a.placements = {Placement{unitWith("g", "top\n\"1\"", true), 1, 1.5, 120.25, 60, false},
                  Placement{unitWith("p", "sill", false), -0.0, 1e-9, 60, 120.25, true}, Placement{}};
  a.free = {FreeRect{1, 2, 3, 4, PocketTag{'L'}}, FreeRect{0.5, 0, 7, std::nan(""), std::nullopt}};
  a.cuts = {{1, 0, 1, 160.5}};
  a.cfg.strips = Strips::x;
  a.cfg.holesFirst = HolesFirst::rev;
  a.cfg.kerf = 0.3;
  SlabLayout b;  // no sheet, nothing laid, the other holes-first values
  b.cfg.holesFirst = HolesFirst::on;

  TrialResult r;
  r.layouts = {a, b};
  r.unplaced = {unitWith("u", "\x01 odd", false)};
  EXPECT_EQ(trialText(r), dumped(r));

  r.layouts = {};
  r.unplaced = {};
  r.oversize = {unitWith("big", "", true)};
  EXPECT_EQ(trialText(r), dumped(r));
}

// runJob answers what the page gets by finalising and asking for the report of that text, both
// when the layouts are read in memory and when an infinite slab cost makes it read the text.
TEST(ResultText, RunJobAnswersTheReportOfTheFinalisedText) {
  const std::string pieces = R"([{"id":"a","w":120,"h":60,"qty":3},{"id":"b","w":70.5,"h":40,"qty":2,"shape":"L","notchW":20,"notchH":10}])";
  const std::string settings = R"({"kerf":0.5,"trim":1,"allowRotation":true})";
  for (const char* cost : {"12.5", "\"Infinity\""}) {
    const std::string sheets = std::string(R"([{"id":"s","w":330,"h":160,"qty":2,"enabled":true,"cost":)") + cost + "}]";
    JsonOptimizer opt(pieces, sheets, settings);
    ASSERT_TRUE(opt.error().empty()) << opt.error();
    while (!json::parse(opt.step(1e9)).value("done", false)) {
    }
    const std::string fin = opt.finalize();
    const std::string report = callJson("runReport", "[" + fin + "," + settings + "]");
    ASSERT_EQ(json::parse(report).count("error"), 0u) << report;
    EXPECT_EQ(runJob(R"({"pieces":)" + pieces + R"(,"sheets":)" + sheets + R"(,"settings":)" + settings + "}", 70), report)
        << "cost " << cost;
  }
}

// Whole numbers are written without the serializer's digit search; around every edge of that
// short way the text must still be the document's.
TEST(ResultText, WholeNumbersComeOutAsTheDocumentDumpsThem) {
  for (double v : {1.0, -1.0, 600.0, -3200.0, 0.0, -0.0, 1e14, 999999999999999.0, -999999999999999.0, 1e15, 1e15 + 2,
                   4503599627370496.0, 9007199254740991.0, 9007199254740992.0, 1e21, 1e22, 0.5, 2.5, 1e-7,
                   1234567890123.0, 100000.0, std::ldexp(1.0, 49)}) {
    TrialResult r;
    auto u = std::make_shared<Unit>(*unitWith("n", "", false));
    u->w = v;
    u->orients = {{v, -v, false}};
    u->members[0].ox = v;
    r.unplaced = {u};
    EXPECT_EQ(trialText(r), dumped(r)) << v;
  }
}

// Texts are copied straight when the serializer would write them unchanged (plain characters and
// well-formed UTF-8); around every edge of that, the text must still be the document's.
TEST(ResultText, TextsComeOutAsTheDocumentDumpsThem) {
  for (const char* label :
       {"", "10\xC3\x97" "10", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80",
        "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xC0\x80",
        "\xC1\xBF", "\xF5\x80\x80\x80", "\xFF", "\x80", "a\xC3", "a\xE2\x82", "\xE2\x82\xAC\xE2\x82", "\x7F", "\x1F",
        "\"", "\\", "\xF0\x9F\x98\x80 slab", "\xC3\x97\x01"}) {
    TrialResult r;
    r.unplaced = {unitWith("t", label, false)};
    EXPECT_EQ(trialText(r), dumped(r)) << label;
  }
  // A text longer than the writer's buffer.
  TrialResult r;
  r.unplaced = {unitWith(std::string(5000, 'x'), std::string(3000, 'y') + "\xC3\x97", false)};
  EXPECT_EQ(trialText(r), dumped(r));
}

// A run's figures in the report are written by hand too, with lengths' number format.
TEST(ResultText, FiguresComeOutAsTheDocumentDumpsThem) {
  RunMetrics m;
  m.sheets = 3;
  m.cleanSheets = -0.0;
  m.defSheets = 1;
  m.used = 1234567.25;
  m.total = 1e21;
  m.usable = std::numeric_limits<double>::infinity();
  m.usableCount = 2;
  m.offcuts = {{"Stock \"A\" 10\xC3\x97" "10", 2, 120.5, 60}, {"", 1, 0, -3}};
  m.util = 0.8123456789;
  m.dead = std::nan("");
  m.wasteRatio = 1e-7;
  m.perimeter = 9007199254740993.0;
  std::string text;
  appendMetrics(text, m);
  EXPECT_EQ(text, toJson(m).dump(-1, ' ', false, json::error_handler_t::replace));
  RunMetrics none;
  text.clear();
  appendMetrics(text, none);
  EXPECT_EQ(text, toJson(none).dump(-1, ' ', false, json::error_handler_t::replace));
}
