// The record of whole results: every job in engine/tests/record/jobs, run to the end, must give
// exactly the RunResult bytes recorded in engine/tests/record/expected.json (by their SHA-256),
// whether the run is taken in one step or sliced into 1 ms steps. A changed decision anywhere in
// the engine shows here as a failing job. Re-record on purpose only: make record.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sha256.hpp"
#include "wasm/boundary.hpp"

using nlohmann::json;

namespace {

const std::string kDir = std::string(PLANKORA_SOURCE_DIR) + "/engine/tests/record";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> jobNames() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kDir + "/jobs", ec))
    if (e.path().extension() == ".json") out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

const json& expected() {
  static const json j = json::parse(slurp(kDir + "/expected.json"));
  return j;
}

// The counts beside the hash, to make a failure readable.
std::string summary(const std::string& text) {
  const json r = json::parse(text);
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  size_t placed = 0;
  for (const json& L : r["layouts"]) placed += L["placements"].size();
  std::ostringstream o;
  o << "sheets " << r["layouts"].size() << ", placed " << placed << ", unplaced " << r["unplaced"].size()
    << ", oversize " << r["oversize"].size() << ", issues " << r["issues"].size();
  return o.str();
}

std::string summary(const json& e) {
  if (e.contains("error")) return "error: " + e["error"].get<std::string>();
  std::ostringstream o;
  o << "sheets " << e["sheets"] << ", placed " << e["placed"] << ", unplaced " << e["unplaced"] << ", oversize "
    << e["oversize"] << ", issues " << e["issues"];
  return o.str();
}

class Record : public ::testing::TestWithParam<std::string> {};

TEST_P(Record, WholeResultIsTheRecordedOne) {
  const std::string name = GetParam();
  ASSERT_TRUE(expected().contains(name)) << name << " has no recorded result: make record";
  const json& want = expected()[name];
  const std::string job = slurp(kDir + "/jobs/" + name);
  const std::string whole = plankora::runJob(job, 1e9);
  EXPECT_EQ(plankora::testing::sha256Hex(whole), want["sha256"].get<std::string>())
      << name << ": the whole result changed\n  now " << summary(whole) << ", " << whole.size() << " bytes\n  was "
      << summary(want) << ", " << want["bytes"] << " bytes";
  // However the run is sliced, it ends in the same bytes.
  const std::string sliced = plankora::runJob(job, 1);
  EXPECT_EQ(sliced, whole) << name << ": a run in 1 ms steps ends differently from one in a single step";
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param.substr(0, info.param.size() - 5);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Jobs, Record, ::testing::ValuesIn(jobNames()), caseName);

TEST(RecordFile, EveryRecordedJobIsStillThere) {
  const std::vector<std::string> names = jobNames();
  for (const auto& [name, e] : expected().items())
    EXPECT_TRUE(std::find(names.begin(), names.end(), name) != names.end()) << name << " is recorded but its job is gone";
}

TEST(RecordFile, HashesMatchAKnownDigest) {
  EXPECT_EQ(plankora::testing::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(plankora::testing::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(plankora::testing::sha256Hex(std::string(1000, 'a')),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

}  // namespace
