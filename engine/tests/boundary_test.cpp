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
}
