#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "wasm/boundary.hpp"

using namespace plankora;
using nlohmann::json;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PLANKORA_SOURCE_DIR) + "/engine/bench/jobs/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool isError(const std::string& out) {
  const json j = json::parse(out);
  return j.is_object() && j.size() == 1 && j.contains("error") && j["error"].is_string() &&
         !j["error"].get<std::string>().empty();
}

const char* kSlab = R"({"id":"S#1","typeId":"S","no":1,"label":"S","w":330,"h":160,"cost":0,"defects":[]})";

std::string unitJson(double w, double h) {
  return R"({"id":"a#0","typeKey":"a","kind":"single","w":)" + std::to_string(w) + R"(,"h":)" + std::to_string(h) +
         R"(,"orients":[{"w":)" + std::to_string(w) + R"(,"h":)" + std::to_string(h) +
         R"(,"rot":false}],"members":[{"uid":"a#0","srcId":"a","label":"a","w":)" + std::to_string(w) +
         R"(,"h":)" + std::to_string(h) + R"(,"shape":"rect"}]})";
}

}  // namespace

TEST(Boundary, BadInputAnswersAnError) {
  const char* piece = R"({"id":"p","w":100,"h":50,"qty":1})";
  struct Case {
    const char* name;
    std::string fn, args;
  };
  const std::vector<Case> cases = {
      {"malformed JSON", "validateAll", "[[{"},
      {"arguments not a list", "validateAll", "{}"},
      {"unknown function", "nosuch", "[]"},
      {"layouts not a list", "validateAll", R"([{"a":1}])"},
      {"a layout that is a number", "validateAll", "[[5]]"},
      {"placement without a unit record", "placedArea", R"([{"unit":3,"x":0}])"},
      {"a slab that is text", "stagePlan", R"([{"sheet":"x","placements":[]},0.5,1])"},
      {"parts not a list", "buildUnits", R"([{"id":"p"},{}])"},
      {"a part of size 0", "buildUnits", R"([[{"id":"p","w":0,"h":50,"qty":1}],{}])"},
      {"a part sized NaN", "buildUnits", R"([[{"id":"p","w":"NaN","h":50,"qty":1}],{}])"},
      {"settings not a record", "buildUnits", std::string("[[") + piece + "],[1]]"},
      {"slab types not a list", "buildPool", R"([{"id":"s"},{}])"},
  };
  for (const Case& c : cases) EXPECT_TRUE(isError(callJson(c.fn, c.args))) << c.name << ": " << callJson(c.fn, c.args);
}

TEST(Boundary, InfinityTravelsAsNull) {
  // Two parts touching with no room for the kerf: a kerf clash, infinitely many stages.
  const std::string L = std::string(R"({"sheet":)") + kSlab + R"(,"placements":[{"unit":)" + unitJson(100, 50) +
                        R"(,"x":1,"y":1,"w":100,"h":50,"rot":false},{"unit":)" + unitJson(100, 50) +
                        R"(,"x":101,"y":1,"w":100,"h":50,"rot":false}]})";
  const json plan = json::parse(callJson("stagePlan", "[" + L + ",0.5,1]"));
  ASSERT_FALSE(plan.contains("error")) << plan.dump();
  EXPECT_TRUE(plan["stages"].is_null());
  EXPECT_EQ(plan["kerfClash"], true);
  EXPECT_EQ(plan["feasible"], false);
}

TEST(Boundary, RecordsSurviveTheRoundTrip) {
  // A packing with an L (pocket tag) and a rotated part: written, read back and written again
  // gives the same text, so the page can hand any record back unchanged.
  const std::string units = R"([{"id":"L#0","typeKey":"L","kind":"single","w":200,"h":100,"orients":[{"w":200,"h":100,"rot":false}],)"
                            R"("members":[{"uid":"L#0","srcId":"L","label":"L","w":200,"h":100,"shape":"L","notchW":80,"notchH":40}]},)" +
                            unitJson(120, 40) + "]";
  const json pack = json::parse(callJson("packSheet", std::string("[") + kSlab + "," + units + R"(,{"kerf":0.5,"trim":1}])"));
  ASSERT_FALSE(pack.contains("error")) << pack.dump();
  json L = {{"sheet", json::parse(kSlab)}, {"placements", pack["placements"]}, {"free", pack["free"]}, {"cuts", pack["cuts"]}};
  const json back = json::parse(callJson("validateAll", "[[" + L.dump() + "]]"));
  EXPECT_EQ(back, json::array());
  const SlabLayout read = readLayout(L);
  EXPECT_EQ(toJson(read)["placements"], L["placements"]);
  EXPECT_EQ(toJson(read)["free"], L["free"]);
  EXPECT_EQ(toJson(read)["cuts"], L["cuts"]);
  bool tagged = false;
  for (const json& f : L["free"]) tagged = tagged || (f.contains("pk") && f["pk"]["o"] == "R");
  EXPECT_TRUE(tagged);
}

TEST(Boundary, OptimizerRefusesABadJobAndKeepsAnswering) {
  JsonOptimizer bad("[{\"id\":\"p\",\"w\":-5,\"h\":50,\"qty\":1}]", "[]", "{}");
  EXPECT_FALSE(bad.error().empty());
  EXPECT_TRUE(isError(bad.step(70)));
  EXPECT_TRUE(isError(bad.finalize()));
  JsonOptimizer notJson("[", "[]", "{}");
  EXPECT_FALSE(notJson.error().empty());
  JsonOptimizer huge(R"([{"id":"p","w":5,"h":5,"qty":1}])", R"([{"id":"s","w":330,"h":160,"qty":1e12,"enabled":true}])", "{}");
  EXPECT_FALSE(huge.error().empty()) << "a typo in a slab count is refused, not expanded";

  JsonOptimizer ok(R"([{"id":"p","w":50,"h":50,"qty":2}])", R"([{"id":"s","w":330,"h":160,"qty":1,"enabled":true}])",
                   R"({"kerf":0.5,"trim":1,"cutDir":"length"})");
  ASSERT_TRUE(ok.error().empty()) << ok.error();
  EXPECT_FALSE(isError(ok.step(1e9)));
  EXPECT_FALSE(isError(ok.finalize()));
  EXPECT_TRUE(isError(ok.finalize())) << "a second finalisation is refused";
}

TEST(Boundary, SlabsWithoutAreaLeaveEverythingOversize) {
  const std::string out = runJob(R"({"pieces":[{"id":"p","w":50,"h":40,"qty":3}],)"
                                 R"("sheets":[{"id":"s","w":0,"h":"abc","qty":2,"enabled":true},{"id":"t","w":-3,"h":9,"enabled":true}],)"
                                 R"("settings":{"kerf":0.5,"trim":1}})",
                                 70);
  const json r = json::parse(out);
  ASSERT_FALSE(r.contains("error")) << out;
  EXPECT_EQ(r["layouts"], json::array());
  EXPECT_EQ(r["oversize"].size(), 3u);
  EXPECT_EQ(r["m"]["sheets"], 0);
}

TEST(Boundary, RunJobRefusesBadJobs) {
  for (const char* job : {"", "[]", "{\"pieces\":[]}", "{\"pieces\":{},\"sheets\":[],\"settings\":{}}",
                          "{\"pieces\":[],\"sheets\":[],\"settings\":{\"kerf\":-1}}"})
    EXPECT_TRUE(isError(runJob(job, 70))) << job;
  EXPECT_TRUE(isError(runJob(R"({"pieces":[],"sheets":[],"settings":{}})", 0))) << "a step of 0 ms would never end";
}

// The same job gives the same bytes however it is sliced into steps.
TEST(Boundary, RunJobIsIndependentOfTheSlicing) {
  for (const char* name : {"kitchen.json", "order50-defects.json"}) {
    const std::string job = fixture(name);
    ASSERT_FALSE(job.empty()) << name;
    const std::string whole = runJob(job, 1e9);
    ASSERT_FALSE(isError(whole)) << whole;
    EXPECT_EQ(runJob(job, 1), whole) << name << ": step(1) repeated";
    EXPECT_EQ(runJob(job, 70), whole) << name << ": step(70)";
    const json r = json::parse(whole);
    for (const char* k : {"layouts", "unplaced", "oversize", "st", "m", "issues"}) EXPECT_TRUE(r.contains(k)) << k;
    EXPECT_EQ(r["issues"], json::array());
  }
  // A fixed cut direction and no notched L run one slab-by-slab optimizer, which a step of next
  // to no time takes one slab decision at a time.
  json raw = json::parse(fixture("order50-defects.json"));
  raw["settings"]["cutDir"] = "length";
  for (json& p : raw["pieces"]) p["shape"] = "rect";
  const std::string job = raw.dump();
  EXPECT_EQ(runJob(job, 1e-6), runJob(job, 1e9)) << "order50-defects, one slab-by-slab run";
}

namespace {
std::string errorOf(const std::string& out) {
  const json j = json::parse(out);
  return isError(out) ? j["error"].get<std::string>() : std::string();
}

const char* kSettings = R"({"kerf":0.5,"trim":1,"allowRotation":true})";

std::string job(const std::string& pieces, const std::string& sheets, const std::string& settings = kSettings) {
  return R"({"pieces":)" + pieces + R"(,"sheets":)" + sheets + R"(,"settings":)" + settings + "}";
}
}  // namespace

// A job with two rows under one id is refused, naming the id;
// before, a 200 x 150 part was laid in a 50 x 50 place. Units handed to packSheet under one
// typeKey must be alike.
TEST(Boundary, RowsThatShareAnIdAreRefused) {
  const std::string rows = R"([{"id":"x","w":200,"h":150,"qty":2},{"id":"x","w":50,"h":50,"qty":2}])";
  const std::string run = runJob(job(rows, R"([{"id":"s","label":"S","w":330,"h":160,"qty":3,"enabled":true}])"), 70);
  EXPECT_NE(errorOf(run).find("\u201Cx\u201D"), std::string::npos) << run;
  EXPECT_NE(errorOf(callJson("buildUnits", "[" + rows + ",{}]")).find("\u201Cx\u201D"), std::string::npos);
  std::string big = unitJson(400, 150), small = unitJson(50, 50);
  const std::string pack = callJson("packSheet", std::string("[") + kSlab + ",[" + big + "," + small + R"(],{"kerf":0.5,"trim":1}])");
  EXPECT_TRUE(isError(pack)) << pack;
}

// A defect of negative size blocked the slab around it without a word; it is refused,
// naming the slab type.
TEST(Boundary, ADefectOfNegativeSizeIsRefused) {
  const std::string sheets =
      R"([{"id":"s","label":"Stock A","w":330,"h":160,"qty":1,"enabled":true,"defects":[{"slabNo":1,"x":50,"y":50,"w":-10,"h":-10}]}])";
  const std::string out = runJob(job(R"([{"id":"a","w":100,"h":60,"qty":3}])", sheets), 70);
  EXPECT_NE(errorOf(out).find("Stock A"), std::string::npos) << out;
  EXPECT_TRUE(isError(callJson("buildPool", "[" + sheets + ",{}]")));
}

// Hostile input ends with a clear error, never a crash: sizes of 1e17 (the cut-order
// search's keys would overflow), JSON nested 100,000 deep, bytes that are no UTF-8.
TEST(Boundary, HostileInputAnswersAnError) {
  const std::string slab = R"([{"id":"s","label":"S","w":330,"h":160,"qty":1,"enabled":true}])";
  EXPECT_TRUE(isError(runJob(job(R"([{"id":"a","w":1e17,"h":60,"qty":1}])", slab), 70)));
  EXPECT_TRUE(isError(runJob(job(R"([{"id":"a","w":100,"h":60,"qty":1}])",
                                 R"([{"id":"s","label":"S","w":1e17,"h":1e17,"qty":1,"enabled":true}])"),
                             70)));
  EXPECT_TRUE(isError(runJob(job(R"([{"id":"a","w":100,"h":60,"qty":1}])", slab, R"({"kerf":1e17})"), 70)));
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_TRUE(isError(runJob(R"({"pieces":)" + deep + R"(,"sheets":[],"settings":{}})", 70)));
  EXPECT_TRUE(isError(callJson("validateAll", deep)));
  EXPECT_TRUE(isError(JsonOptimizer(deep, "[]", "{}").step(70)));
  const std::string bad = job(R"([{"id":"a","label":"\xff\xfe","w":100,"h":60,"qty":1}])", slab);
  const std::string out = runJob(bad, 70);
  EXPECT_TRUE(isError(out)) << out;
  EXPECT_TRUE(isError(callJson("buildUnits", "[[{\"id\":\"\xc3\",\"w\":1,\"h\":1}],{}]")));
  // Nesting a page's job has stays well inside the limit.
  EXPECT_FALSE(isError(runJob(fixture("kitchen.json"), 70)));
}

// The direct entry points check their input as a run does.
TEST(Boundary, EveryEntryPointChecksItsInput) {
  const char* group = R"([{"id":"a","w":100,"h":50,"qty":1,"group":"g"},{"id":"b","w":100,"h":50,"qty":1,"group":"g"}])";
  EXPECT_TRUE(isError(callJson("buildUnits", std::string("[") + group + R"(,{"kerf":-5}])")))
      << "members of a vein group would overlap";
  EXPECT_FALSE(isError(callJson("buildUnits", std::string("[") + group + R"(,{"kerf":0.5}])")));
  EXPECT_TRUE(isError(callJson("packSheet", std::string("[") + kSlab + ",[" + unitJson(-10, 50) + R"(],{"kerf":0.5,"trim":1}])")))
      << "a unit 10 wide below zero";
  EXPECT_TRUE(isError(callJson("packSheet", std::string("[") + kSlab + ",[" + unitJson(10, 50) + R"(],{"kerf":-1,"trim":1}])")));
  EXPECT_FALSE(isError(callJson("packSheet", std::string("[") + kSlab + ",[" + unitJson(10, 50) + R"(],{"kerf":0.5,"trim":1}])")));
  const std::string L = std::string(R"({"sheet":)") + kSlab + R"(,"placements":[{"unit":)" + unitJson(100, 50) +
                        R"(,"x":1,"y":1,"w":100,"h":50,"rot":false}]})";
  EXPECT_TRUE(isError(callJson("stagePlan", "[" + L + ",-1,1]")));
  EXPECT_TRUE(isError(callJson("cutPlan", "[" + L + ",0.5,-1]")));
  EXPECT_FALSE(isError(callJson("cutPlan", "[" + L + ",0.5,1]")));
  EXPECT_TRUE(isError(callJson("metricsOf", R"([{"layouts":[]},{"kerf":-1}])")));
  EXPECT_TRUE(isError(callJson("buildPool", R"([[{"id":"s","w":330,"h":160,"qty":1,"enabled":true}],{"kerf":-1}])")));
}

namespace {
// A run of these rows to its end, the optimizer made from texts or from values already read.
template <class... Args>
std::string runOf(const std::string& settings, Args&&... args) {
  JsonOptimizer opt(std::forward<Args>(args)...);
  if (!opt.error().empty()) return json{{"error", opt.error()}}.dump();
  for (;;) {
    const std::string s = opt.step(70);
    if (isError(s)) return s;
    if (json::parse(s)["done"] == true) break;
  }
  return opt.report(settings);
}
}  // namespace

// A job's rows are read straight from the parser's events, not from a document of them: the
// job's text, the rows' own text and the rows read as a document give the same answer, faults
// and their order included (the first faulty row is the one named; a later key of the same
// name wins, in a row and in the job).
TEST(Boundary, RowsReadFromTheTextAreTheRowsOfTheDocument) {
  const std::string slab = R"([{"id":"s","label":"S","w":330,"h":160,"qty":2,"enabled":true}])";
  const std::vector<std::string> rows = {
      R"([{"id":"a","w":10,"w":60,"h":40,"qty":1}])",
      R"([{"id":"a","w":0,"h":1,"qty":1},5])",
      R"([{"id":"a","w":10,"h":10,"qty":1},5])",
      R"([5,{"id":"a","w":0,"h":1,"qty":1}])",
      R"([{"id":"a","w":10,"h":10,"qty":1},[1,{"x":2}],{"id":"b","w":0}])",
      R"([{"id":"a","w":100,"h":60,"qty":1,"holes":[{"shape":"circle","d":10,"fromLeft":20,"fromBack":20}]}])",
      R"([{"id":"a","w":[50],"h":60,"qty":[2],"label":["x",null,"y"],"extra":{"a":[1,{"b":2}]},"off":"true"}])",
      R"([{"id":"a","w":"50.5mm","h":"6e1","qty":"2.7","shape":"L","notchW":"10","notchH":{}}])",
      R"([{"id":"a","w":10,"h":10,"qty":1,"off":true},{"id":"b","w":10,"h":10,"qty":-0.5},{"id":"c","w":-0.0,"h":1e-7}])",
      R"([{"id":"a","w":10,"h":10,"qty":1,"holes":5,"holes":[{"d":3}]},{"id":"a","w":10,"h":10,"qty":1}])",
      R"([{"id":7,"w":10,"h":10,"qty":1e5},{"id":"x","w":1,"h":1,"qty":1}])",
      R"([{"id":"a","w":10,"h":10,"qty":2,"group":"g","veinEdge":"h","veinAlign":"end","orient":"v"},{"id":"b","w":12.5,"h":10,"qty":1,"group":"g"}])",
      R"({"a":1})",
      R"("rows")",
  };
  for (const std::string& r : rows) {
    const std::string fromJob = runJob(job(r, slab), 70);
    EXPECT_EQ(runOf(kSettings, r, slab, kSettings), fromJob) << r;
    EXPECT_EQ(runOf(kSettings, json::parse(r), json::parse(slab), json::parse(kSettings)), fromJob) << r;
  }
  EXPECT_EQ(errorOf(runJob(job("[{\"id\":\"a\",\"w\":10,\"h\":10,\"qty\":1},5]", slab), 70)), "a part row must be a record");

  const std::string good = R"([{"id":"b","w":10,"h":10,"qty":1}])";
  const std::string settings = std::string(R"("sheets":)") + slab + R"(,"settings":)" + kSettings + "}";
  const std::string once = runJob(job(good, slab), 70);
  ASSERT_FALSE(isError(once)) << once;
  EXPECT_EQ(runJob(R"({"pieces":[{"id":"a","w":0,"h":1,"qty":1}],"pieces":)" + good + "," + settings, 70), once);
  EXPECT_EQ(runJob(R"({"x":{"pieces":5},"pieces":)" + good + "," + settings, 70), once);
  for (const char* later : {"5", "{\"x\":[1]}", "null"})
    EXPECT_EQ(errorOf(runJob(R"({"pieces":)" + good + R"(,"pieces":)" + later + "," + settings, 70)),
              "the parts must be a list")
        << later;
  EXPECT_EQ(errorOf(runJob(R"({"pieces":)" + good + R"(,"pieces":[1],)" + settings, 70)), "a part row must be a record");
}

// A number too large for a double inside the rows is refused by the parser with its own words,
// as the document's parser refuses it; a fault in the text's syntax names the text.
TEST(Boundary, ANumberBeyondTheDoublesInTheRowsIsRefused) {
  const std::string slab = R"([{"id":"s","label":"S","w":330,"h":160,"qty":2,"enabled":true}])";
  EXPECT_EQ(errorOf(runJob(job(R"([{"id":"a","w":1e999,"h":1}])", slab), 70)),
            "[json.exception.out_of_range.406] number overflow parsing '1e999'");
  EXPECT_EQ(JsonOptimizer(R"([{"id":"a","w":1e999,"h":1}])", slab, kSettings).error(),
            "[json.exception.out_of_range.406] number overflow parsing '1e999'");
  EXPECT_EQ(JsonOptimizer(R"([{"id":"a","w":10,"h":10,"qty":1},])", slab, kSettings).error().rfind("the parts are not valid JSON: [json.exception.parse_error.101]", 0), 0u);
  EXPECT_EQ(errorOf(runJob(job(R"([{"id":"a","w":10,"h":10,"qty":1},])", slab), 70)).rfind("the job is not valid JSON: [json.exception.parse_error.101]", 0), 0u);
}
