#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "gen.hpp"
#include "measures/metrics.hpp"
#include "measures/safety.hpp"
#include "optimizer/optimizer.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/units.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::row;
using plankora::testing::type;

namespace {

RunSettings settings(std::string cutDir = "auto", int lim = 0, double kerf = 0.5, double trim = 1) {
  RunSettings st;
  st.cutDir = cutDir;
  st.maxStages = lim;
  st.kerf = kerf;
  st.trim = trim;
  return st;
}

TrialResult runToEnd(RawOptimizer& o) {
  while (!o.step(1e9).done) {
  }
  return o.finalize();
}

}  // namespace

TEST(RawOptimizer, GridSizes) {
  PieceDef holed = row("h", 60, 60);
  HoleSpec hole;
  hole.w = hole.h = 10;
  hole.center = true;
  holed.holes = {hole};
  const std::vector<SheetDefect> defect = {{1, 10, 10, 3, 3}};
  struct Case {
    const char* name;
    std::vector<PieceDef> pieces;
    std::vector<SheetDefect> defects;
    size_t autoSize, fixedSize;
  };
  const std::vector<Case> cases = {
      {"sound stock", {row("a", 50, 50)}, {}, 140, 20},
      {"a defective slab", {row("a", 50, 50)}, defect, 560, 80},
      {"defects and a holed part", {row("a", 50, 50), holed}, defect, 1120, 160},
      {"holes without defects", {holed}, {}, 140, 20},
      {"a defect beyond the type's count", {row("a", 50, 50)}, {{4, 10, 10, 3, 3}}, 140, 20},
  };
  for (const Case& c : cases) {
    const std::vector<SheetDef> sheets = {type("S", 330, 160, 3, c.defects)};
    EXPECT_EQ(RawOptimizer(c.pieces, sheets, settings("auto")).grid().size(), c.autoSize) << c.name;
    EXPECT_EQ(RawOptimizer(c.pieces, sheets, settings("length")).grid().size(), c.fixedSize) << c.name;
    EXPECT_EQ(RawOptimizer(c.pieces, sheets, settings("width")).grid().size(), c.fixedSize) << c.name;
  }
}

TEST(RawOptimizer, PatternRepetition) {
  struct Case {
    const char* name;
    double qty, slabs, side;
    std::vector<size_t> perDecision;
  };
  // Parts of 160 x 80 go four to a 330 x 160 slab (trim 0, kerf 0); squares of 160 go two.
  const std::vector<Case> cases = {
      {"20 units, 10 slabs, 4 per slab: one decision lays out 5", 20, 10, 80, {5}},
      {"40 units, 20 slabs, 2 per slab: 8, 8, then 4", 40, 20, 160, {8, 8, 4}},
  };
  for (const Case& c : cases) {
    RawOptimizer o({row("a", 160, c.side, c.qty)}, {type("S", 330, 160, c.slabs)}, settings("auto", 0, 0, 0));
    std::vector<size_t> got;
    size_t before = 0;
    while (o.oneSlab()) {
      got.push_back(o.layouts().size() - before);
      before = o.layouts().size();
    }
    EXPECT_EQ(got, c.perDecision) << c.name;
    EXPECT_TRUE(o.remaining().empty()) << c.name;
  }
}

TEST(RawOptimizer, TailOfALargeOrderIsDecidedSlabBySlab) {
  // Parts of 160 x 80 go four to a 330 x 160 slab (trim 0, kerf 0), and one decision lays out up
  // to 8 identical slabs. Once fewer than 15 % of the order's units remain, each decision lays
  // out one slab. Both orders reach 12 units left: 12 is under 15 % of 108 but not of 76.
  struct Case {
    const char* name;
    double qty;
    std::vector<size_t> perDecision;
  };
  const std::vector<Case> cases = {
      {"108 units: 12 left is the tail", 108, {8, 8, 8, 1, 1, 1}},
      {"76 units: 12 left is not yet the tail", 76, {8, 8, 3}},
  };
  for (const Case& c : cases) {
    RawOptimizer o({row("a", 160, 80, c.qty)}, {type("S", 330, 160, 40)}, settings("auto", 0, 0, 0));
    std::vector<size_t> got;
    size_t before = 0;
    while (o.oneSlab()) {
      got.push_back(o.layouts().size() - before);
      before = o.layouts().size();
    }
    EXPECT_EQ(got, c.perDecision) << c.name;
    EXPECT_TRUE(o.remaining().empty()) << c.name;
  }
}

TEST(RawOptimizer, EverythingOversize) {
  RawOptimizer o({row("a", 500, 50, 3), row("b", 50, 50)}, {type("S", 330, 160, 2)}, settings());
  ASSERT_EQ(o.oversize().size(), 3u);
  // b fits: only a's type is oversize. Now all of them:
  RawOptimizer all({row("a", 500, 50, 3)}, {type("S", 330, 160, 2)}, settings());
  const StepReport r = all.step(70);
  EXPECT_TRUE(r.done);
  EXPECT_EQ(r.progress, 0);
  const TrialResult res = all.finalize();
  EXPECT_TRUE(res.layouts.empty());
  EXPECT_TRUE(res.unplaced.empty());
  EXPECT_EQ(res.oversize.size(), 3u);
}

TEST(RawOptimizer, OversizeTakesTheWholeTypeAndSlabsThatFitNothingArePassedOver) {
  // A 100 x 100 slab type fits nothing (trim 1 leaves 98); the parts go on the 330 x 160 slab.
  RawOptimizer o({row("a", 120, 60, 2)}, {type("small", 100, 100, 2), type("big", 330, 160, 1)}, settings());
  const TrialResult res = runToEnd(o);
  ASSERT_EQ(res.layouts.size(), 1u);
  EXPECT_EQ(res.layouts[0].sheet->typeId, "big");
  EXPECT_TRUE(res.unplaced.empty());
}

TEST(RawOptimizer, StopHalfWayReturnsWhatWasLaidOut) {
  RawOptimizer o({row("a", 160, 160, 6)}, {type("S", 330, 160, 10)}, settings("auto", 0, 0, 0));
  EXPECT_TRUE(o.oneSlab());
  const TrialResult res = o.finalize();
  size_t placed = 0;
  for (const SlabLayout& L : res.layouts) placed += L.placements.size();
  EXPECT_EQ(placed + res.unplaced.size(), 6u);
  EXPECT_GT(placed, 0u);
  RawOptimizer never({row("a", 160, 160, 6)}, {type("S", 330, 160, 10)}, settings("auto", 0, 0, 0));
  const TrialResult none = never.finalize();
  EXPECT_TRUE(none.layouts.empty());
  EXPECT_EQ(none.unplaced.size(), 6u);
}

// Generated jobs: every unit is accounted for exactly once, every layout passes the safety check,
// the metrics agree with the layouts, defective slabs report no offcut over a defect, and a
// stage limit of 2 holds on sound slabs.
TEST(RawOptimizer, PropertiesOnGeneratedJobs) {
  testgen::Rng r(7031);
  for (int n = 0; n < 24; ++n) {
    const bool defects = n % 2 == 1;
    std::vector<SheetDef> sheets = {type("A", 330, 160, 2 + r.below(3)), type("B", 300, 150, 1 + r.below(3))};
    if (defects)
      for (const Defect& d : testgen::defects(r, 330, 160, 1 + r.below(4)))
        sheets[0].defects.push_back({1 + r.below(2), d.x, d.y, d.w, d.h});
    RunSettings st = settings(n % 3 == 0 ? "auto" : n % 3 == 1 ? "length" : "width", n % 4 == 0 ? 0 : 2,
                              r.below(2) * 0.5, r.below(2));
    const auto pieces = testgen::pieces(r, 3 + r.below(8), 200, 120);
    RawOptimizer o(pieces, sheets, st);
    const size_t units = o.remaining().size() + o.oversize().size();
    const TrialResult res = runToEnd(o);
    const std::string ctx = "job " + std::to_string(n);

    std::set<const Unit*> seen;
    size_t count = 0;
    double used = 0;
    for (const SlabLayout& L : res.layouts)
      for (const Placement& p : L.placements) {
        seen.insert(p.unit.get());
        ++count;
        used += placedArea(p);
      }
    for (const UnitRef& u : res.unplaced) seen.insert(u.get()), ++count;
    for (const UnitRef& u : res.oversize) seen.insert(u.get()), ++count;
    EXPECT_EQ(count, units) << ctx;
    EXPECT_EQ(seen.size(), units) << ctx << " no unit twice";

    EXPECT_EQ(validateAll(res.layouts), std::vector<std::string>{}) << ctx;
    const RunMetrics m = metricsOf(res.layouts, st);
    EXPECT_EQ(m.sheets, res.layouts.size()) << ctx;
    EXPECT_NEAR(m.used, used, 1e-6) << ctx;
    for (const SlabLayout& L : res.layouts) {
      if (L.placements.empty()) ADD_FAILURE() << ctx << " an empty layout";
      for (const FreeRect& f : L.free) EXPECT_FALSE(hitsDefect(f, L.sheet->defects)) << ctx << " offcut over a defect";
      if (st.maxStages == 2 && L.sheet->defects.empty()) {
        EXPECT_LE(stagesOf(*L.sheet, L.placements, st.kerf, st.trim), 2) << ctx;
      }
    }
  }
}

TEST(RawOptimizer, StageLimitOutranksPlacedArea) {
  // Seeded orders whose densest first slab needs 3 stages: under a limit of 2 a two-stage packing
  // that places less stone wins the slab instead.
  for (uint32_t seed : {2u, 8u}) {
    const std::vector<PieceDef> pieces = testgen::plainRows(seed);
    const std::vector<SheetDef> sheets = {type("S", 330, 160, 6)};
    RawOptimizer free(pieces, sheets, settings("auto", 0));
    RawOptimizer limited(pieces, sheets, settings("auto", 2));
    ASSERT_TRUE(free.oneSlab());
    ASSERT_TRUE(limited.oneSlab());
    auto used = [](const SlabLayout& L) {
      double a = 0;
      for (const Placement& p : L.placements) a += placedArea(p);
      return a;
    };
    const SlabLayout &a = free.layouts().front(), &b = limited.layouts().front();
    EXPECT_EQ(stagesOf(*a.sheet, a.placements, 0.5, 1), 3) << "seed " << seed;
    EXPECT_LE(stagesOf(*b.sheet, b.placements, 0.5, 1), 2) << "seed " << seed;
    EXPECT_LT(used(b), used(a) - 1) << "seed " << seed;
  }
}

TEST(RawOptimizer, RescuePassOnlyNearTheEndOfADefectiveOrder) {
  // One 100 x 100 slab with a defect: a 60 x 60 part can never avoid the central defect, while
  // 10 x 10 squares always find room. The rescue pass adds packings to the grid's own only when
  // at most 16 units remain and some type got no placement at all.
  struct Case {
    const char* name;
    std::vector<PieceDef> pieces;
    std::array<double, 4> defect;
    bool rescued;
  };
  const std::vector<Case> cases = {
      {"16 units, one type left out", {row("big", 60, 60), row("sq", 10, 10, 15)}, {45, 45, 10, 10}, true},
      {"17 units, one type left out", {row("big", 60, 60), row("sq", 10, 10, 16)}, {45, 45, 10, 10}, false},
      // Three of the four 50 x 50 squares fit beside a corner defect: the type has a placement.
      {"every type placed at least once", {row("half", 50, 50, 4)}, {0, 0, 5, 5}, false},
  };
  for (const Case& c : cases) {
    const auto& d = c.defect;
    RawOptimizer o(c.pieces, {type("S", 100, 100, 1, {{1, d[0], d[1], d[2], d[3]}})}, settings("auto", 0, 0, 0));
    ASSERT_TRUE(o.oneSlab()) << c.name;
    ASSERT_EQ(o.layouts().size(), 1u) << c.name;
    EXPECT_FALSE(o.remaining().empty()) << c.name;
    if (c.rescued)
      EXPECT_GT(o.considered(), o.grid().size()) << c.name;
    else
      EXPECT_EQ(o.considered(), o.grid().size()) << c.name;
  }
}

TEST(RawOptimizer, DefectiveOffcutsCutEachDefectAcrossItsShortWay) {
  // A 330 x 160 slab (no trim, no kerf) with one part 100 x 160 at its left end leaves the free
  // rectangle (100, 0, 230, 160). Each defect is cut out the way that keeps the larger piece whole.
  using R = std::array<double, 4>;
  struct Case {
    const char* name;
    Defect d;
    std::vector<R> offcuts;
  };
  const std::vector<Case> cases = {
      {"near the top edge: a band across the slab", {200, 2, 5, 15}, {{100, 0, 230, 2}, {100, 17, 230, 143}, {100, 2, 100, 15}, {205, 2, 125, 15}}},
      {"near the right end: a strip down the slab", {320, 70, 5, 15}, {{100, 0, 220, 160}, {325, 0, 5, 160}, {320, 0, 5, 70}, {320, 85, 5, 75}}},
      {"clear of the free space: the rectangle stays whole", {50, 50, 5, 5}, {{100, 0, 230, 160}}},
  };
  for (const Case& c : cases) {
    auto s = std::make_shared<PoolSlab>();
    s->w = 330;
    s->h = 160;
    s->defects = {c.d};
    SlabLayout L;
    L.sheet = s;
    UnitMember m;
    m.uid = "u#0";
    m.srcId = "u";
    m.w = 100;
    m.h = 160;
    L.placements.push_back(Placement{mkSingle(m, Switch::off()), 0, 0, 100, 160, false});
    std::vector<R> got;
    for (const FreeRect& f : defectiveOffcuts(L, 0, 0)) got.push_back({f.x, f.y, f.w, f.h});
    EXPECT_EQ(got, c.offcuts) << c.name;
  }
}
