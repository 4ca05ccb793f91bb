// Stage plan, cut order and the plan shown on a 3200 x 1600 slab holding about 40 mixed parts.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "optimizer/packsheet.hpp"
#include "sawplan/compact.hpp"
#include "sawplan/sawplan.hpp"
#include "sawplan/stageplan.hpp"
#include "units/types.hpp"
#include "../tests/slab_fixture.hpp"

namespace {

using namespace plankora;

// Mixed worktop-like parts, a few L's and round tops among them, packed by the slab packing loop.
SlabLayout mixedSlab(int count, double kerf, double trim, int defects = 0) {
  // A fixed seed gives the same parts on every run of one build: widths 150 to 700 in steps of 50,
  // heights 80 to 280 in steps of 40.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> wd(3, 14), hd(2, 7);
  std::vector<UnitRef> units;
  for (int i = 0; i < count; ++i) {
    const double w = wd(rng) * 50, h = hd(rng) * 40;
    // With count 40, indices 3, 13, 23 and 33 become L parts, and 7, 17, 27 and 37 become square
    // circles of side h + 100, leaving 32 rectangles.
    if (i % 10 == 3)
      units.push_back(fixture::lUnit(w + 200, h + 120, 150, 80));
    else if (i % 10 == 7)
      units.push_back(fixture::rectUnit(h + 100, h + 100, "circle"));
    else
      units.push_back(fixture::rectUnit(w, h));
  }
  // The slab is held by a shared pointer because the layout keeps it as its sheet after this
  // function returns.
  auto slab = std::make_shared<PoolSlab>();
  slab->id = "b#1";
  slab->label = "B";
  slab->w = 3200;
  slab->h = 1600;
  // Each further defect moves its first two values on by 700 and 250, so no two of the four
  // coincide.
  for (int d = 0; d < defects; ++d) slab->defects.push_back({400.0 + 700 * d, 300.0 + 250 * d, 30, 20});
  PackConfig cfg;
  cfg.kerf = kerf;
  cfg.trim = trim;
  SheetPack pack = packSheet(*slab, units, cfg);
  // The pack's placements, free list and cuts move into a SlabLayout, the form the saw plan
  // functions take.
  SlabLayout L;
  L.sheet = slab;
  L.placements = std::move(pack.placements);
  L.free = std::move(pack.free);
  L.cuts = std::move(pack.cuts);
  L.cfg = cfg;
  return L;
}

void BM_StagePlan(benchmark::State& state) {
  // range(0) is the part count given by Arg, here 40, and the layout is built once, before timing
  // starts.
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10);
  for (auto _ : state) benchmark::DoNotOptimize(stagePlan(L, 4, 10));
  state.counters["parts"] = static_cast<double>(L.placements.size());
  // The stage count comes from one extra call made after timing, not from the timed calls.
  state.counters["stages"] = stagePlan(L, 4, 10).stages;
}
BENCHMARK(BM_StagePlan)->Arg(40)->Unit(benchmark::kMicrosecond);

// The same order packed around four defects: the parts lie less regularly.
void BM_StagePlanDefects(benchmark::State& state) {
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10, 4);
  for (auto _ : state) benchmark::DoNotOptimize(stagePlan(L, 4, 10));
  state.counters["parts"] = static_cast<double>(L.placements.size());
  state.counters["stages"] = stagePlan(L, 4, 10).stages;
}
BENCHMARK(BM_StagePlanDefects)->Arg(40)->Unit(benchmark::kMicrosecond);

// The count alone, as the optimizer asks for it for every candidate packing.
void BM_StagesOf(benchmark::State& state) {
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10);
  for (auto _ : state) benchmark::DoNotOptimize(stagesOf(L, 4, 10));
}
BENCHMARK(BM_StagesOf)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_SawOrder(benchmark::State& state) {
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10);
  for (auto _ : state) benchmark::DoNotOptimize(sawOrder(L, 4, 10));
  state.counters["parts"] = static_cast<double>(L.placements.size());
  // found is 1 when sawOrder returns an order and 0 when its optional is empty.
  state.counters["found"] = sawOrder(L, 4, 10).has_value() ? 1 : 0;
}
BENCHMARK(BM_SawOrder)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_CutPlan(benchmark::State& state) {
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10);
  for (auto _ : state) benchmark::DoNotOptimize(cutPlan(L, 4, 10));
}
BENCHMARK(BM_CutPlan)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_CompactSlab(benchmark::State& state) {
  const SlabLayout L = mixedSlab(static_cast<int>(state.range(0)), 4, 10);
  for (auto _ : state) {
    // compactSlab changes the layout it is given, so each iteration works on a fresh copy of the
    // packed slab, and the copy is timed too.
    SlabLayout copy = L;
    // The last argument is where compactAll passes the run's stage limit, which the optimizer
    // keeps at 0 unless maxStages is positive.
    benchmark::DoNotOptimize(compactSlab(copy, 4, 10, 0));
  }
}
BENCHMARK(BM_CompactSlab)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
