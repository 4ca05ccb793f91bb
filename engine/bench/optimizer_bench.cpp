// Speed of the slab packing loop and of whole jobs, natively. `make bench` prints the figures.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "optimizer/packsheet.hpp"
#include "tests/gen.hpp"
#include "units/units.hpp"
#include "wasm/boundary.hpp"

using namespace plankora;

namespace {

// 40 mixed units (rectangles, circles, L parts, holes, a vein group) for a 3200 x 1600 slab in mm.
std::vector<UnitRef> mixedUnits() {
  // r is made once, outside the retry loop, so each retry draws from the same generator rather
  // than starting it again.
  testgen::Rng r(3200);
  std::vector<PieceDef> rows;
  while (true) {
    rows = testgen::pieces(r, 24, 1100, 650);
    // Every piece is raised to at least 150 wide and 120 high, with quantity 1: a 90 x 300 piece
    // becomes 150 x 300.
    for (PieceDef& p : rows) p.w = std::max(p.w * 1.0, 150.0), p.h = std::max(p.h, 120.0), p.qty = 1;
    // rows.size() does not change inside this loop, so every row gets quantity 2 when there are
    // fewer than 40 rows, and none does otherwise.
    for (size_t i = 0; i < rows.size() && rows.size() < 40; ++i) rows[i].qty = 2;
    RunSettings st;
    st.kerf = 4;
    auto units = buildUnits(rows, st);
    // Too few units means another draw; more than 40 are cut back, so each benchmark packs exactly
    // 40.
    if (units.size() >= 40) {
      units.resize(40);
      return units;
    }
  }
}

PoolSlab bigSlab(bool defects) {
  PoolSlab s;
  s.id = "S#1";
  s.w = 3200;
  s.h = 1600;
  if (defects) s.defects = {{400, 300, 30, 20}, {1500, 900, 15, 15}, {2600, 200, 40, 25}, {900, 1300, 20, 30}};
  return s;
}

void packOnce(benchmark::State& state, bool defects) {
  const auto units = mixedUnits();
  const PoolSlab s = bigSlab(defects);
  PackConfig c;
  c.kerf = 4;
  c.trim = 10;
  c.defectPlan = defects ? DefectPlan::keep : DefectPlan::split;
  size_t placed = 0;
  for (auto _ : state) {
    // Each iteration packs a fresh copy of the same 40 units, and the copy is timed along with the
    // packing.
    auto list = units;
    const SheetPack pk = packSheet(s, list, c);
    placed = pk.placements.size();
    // Keeping the free list's data observable stops the packing from being optimized away.
    benchmark::DoNotOptimize(pk.free.data());
  }
  // placed holds the count from the last iteration.
  state.counters["placed"] = static_cast<double>(placed);
}

void BM_PackSheet_40Units(benchmark::State& state) { packOnce(state, false); }
void BM_PackSheet_40Units_4Defects(benchmark::State& state) { packOnce(state, true); }
BENCHMARK(BM_PackSheet_40Units)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackSheet_40Units_4Defects)->Unit(benchmark::kMicrosecond);

// A file that cannot be opened yields an empty string, which is then passed on as the job.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PLANKORA_SOURCE_DIR) + "/engine/bench/jobs/" + name + ".json");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void runJobBench(benchmark::State& state, const std::string& name) {
  const std::string job = fixture(name);
  nlohmann::json res;
  // Parsing the result is timed along with the run; only the last iteration's result is checked
  // below.
  for (auto _ : state) res = nlohmann::json::parse(runJob(job, 70));
  if (res.contains("error")) {
    state.SkipWithError(res["error"].get<std::string>().c_str());
    return;
  }
  // A failed job has already returned, so these read the figures under m of a successful result.
  state.counters["slabs"] = res["m"]["sheets"].get<double>();
  state.counters["util"] = res["m"]["util"].get<double>();
}

void BM_Job_Kitchen(benchmark::State& s) { runJobBench(s, "kitchen"); }
void BM_Job_Order50Defects(benchmark::State& s) { runJobBench(s, "order50-defects"); }
void BM_Job_Holes200(benchmark::State& s) { runJobBench(s, "holes200"); }
void BM_Job_Large(benchmark::State& s) { runJobBench(s, "large"); }
BENCHMARK(BM_Job_Kitchen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Job_Order50Defects)->Unit(benchmark::kMillisecond);
// Holes200 and Large run a single iteration each, instead of as many as the library picks.
BENCHMARK(BM_Job_Holes200)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Job_Large)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
