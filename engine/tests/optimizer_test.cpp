#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <sstream>

#include "gen.hpp"
#include "measures/metrics.hpp"
#include "measures/safety.hpp"
#include "optimizer/optimizer.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/units.hpp"
#include "wasm/result_text.hpp"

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

// How many slabs each decision lays out, run to the end.
static std::vector<size_t> slabsPerDecision(RawOptimizer& o) {
  std::vector<size_t> got;
  size_t before = 0;
  while (o.oneSlab()) {
    got.push_back(o.layouts().size() - before);
    before = o.layouts().size();
  }
  return got;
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
    EXPECT_EQ(slabsPerDecision(o), c.perDecision) << c.name;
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
    EXPECT_EQ(slabsPerDecision(o), c.perDecision) << c.name;
    EXPECT_TRUE(o.remaining().empty()) << c.name;
  }
}

// Packings that tie on placed area and stages, each slab sound (kerf 0, trim 0): the one leaving
// the larger free rectangle wins, and among equals the earlier strip run, x strips by their
// tallest side, by area, then y strips.
TEST(RawOptimizer, TiesBetweenEqualPackings) {
  struct Case {
    const char* name;
    double w, h;
    std::vector<PieceDef> rows;
    std::string placed;
  };
  const std::vector<Case> cases = {
      {"the larger free rectangle: turned, leaving 68 x 29.5 below", 68, 72, {row("a", 42.5, 44.5)},
       " a@0,0,44.5,42.5"},
      {"x strips by tallest side before x strips by area", 95.5, 56.5,
       {row("p0", 34.5, 18.5, 2), row("p1", 40, 24.5), row("p2", 52.5, 39), row("p3", 42.5, 19.5)},
       " p2@0,0,39,52.5 p3@39,0,19.5,42.5 p1@58.5,0,24.5,40"},
      {"x strips before y strips", 187, 93, {row("p0", 30, 18.5), row("p1", 13.5, 59, 3)},
       " p1@0,0,13.5,59 p1@13.5,0,13.5,59 p1@27,0,13.5,59 p0@40.5,0,18.5,30"},
  };
  for (const Case& c : cases) {
    RawOptimizer o(c.rows, {type("S", c.w, c.h, 1)}, settings("auto", 0, 0, 0));
    ASSERT_TRUE(o.oneSlab()) << c.name;
    ASSERT_EQ(o.layouts().size(), 1u) << c.name;
    std::string got;
    for (const Placement& p : o.layouts()[0].placements) {
      std::ostringstream b;
      b << " " << p.unit->members[0].srcId << "@" << p.x << "," << p.y << "," << p.w << "," << p.h;
      got += b.str();
    }
    EXPECT_EQ(got, c.placed) << c.name;
  }
}

// Every figure of a result, for telling two results apart.
static std::string textOf(const TrialResult& r) {
  std::ostringstream b;
  b.precision(17);
  for (const SlabLayout& L : r.layouts) {
    b << L.sheet->id << ":";
    for (const Placement& p : L.placements)
      b << " " << p.unit->members[0].srcId << "@" << p.x << "," << p.y << "," << p.w << "," << p.h << (p.rot ? "r" : "");
    b << " | free";
    for (const FreeRect& f : L.free) b << " " << f.x << "," << f.y << "," << f.w << "," << f.h;
    b << " | cuts";
    for (const CutSegment& c : L.cuts) b << " " << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
    b << "\n";
  }
  b << "unplaced " << r.unplaced.size() << ", oversize " << r.oversize.size();
  return b.str();
}

TEST(RawOptimizer, AStepOfNextToNoTimeMakesOneWholeSlabDecision) {
  // Defects and a holed part: 160 packings a decision, then the rescue and the elimination.
  PieceDef holed = row("h", 60, 40, 2);
  holed.holes = {plankora::testing::rectHole(10, 10, 0, 15, true)};
  const std::vector<PieceDef> pieces = {row("a", 150, 70, 2), row("b", 90, 50, 3), holed, row("c", 40, 30, 4)};
  const std::vector<SheetDef> sheets = {type("D", 330, 160, 2, {{1, 100, 60, 8, 8}, {2, 20, 20, 5, 5}}),
                                        type("S", 300, 150, 2)};
  RawOptimizer whole(pieces, sheets, settings("length"));
  const std::string expected = textOf(runToEnd(whole));

  RawOptimizer sliced(pieces, sheets, settings("length"));
  size_t before = 0;
  StepReport r;
  for (int steps = 0; steps < 100; ++steps) {
    r = sliced.step(1e-6);
    if (r.done) break;
    EXPECT_GT(sliced.layouts().size(), before) << "a decision once begun is finished, step " << steps;
    EXPECT_EQ(r.sheets, static_cast<double>(sliced.layouts().size()));
    before = sliced.layouts().size();
  }
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.progress, 1);
  EXPECT_EQ(sliced.layouts().size(), before) << "the step that ends the run lays out nothing more";
  EXPECT_EQ(textOf(sliced.finalize()), expected);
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

TEST(RawOptimizer, SharedPackingsChangeNoDecision) {
  // The trials of a run share their packings: each comes out as it does alone, also where a
  // shared packing wins a slab (its free space and cuts are made again), under another stage
  // limit, a grid that is part of another's, and the other pocket switch.
  struct Trial {
    const char* dir;
    int lim;
    bool pk;
  };
  const Trial trials[] = {{"auto", 0, true}, {"length", 0, true}, {"auto", 0, false}, {"auto", 2, true},
                          {"width", 3, true}, {"length", 2, false}};
  testgen::Rng r(5113);
  size_t served = 0;
  for (int n = 0; n < 10; ++n) {
    std::vector<SheetDef> sheets = {type("A", 330, 160, 2 + r.below(2)), type("B", 300, 150, 1 + r.below(2))};
    if (n % 2 == 1)
      for (const Defect& d : testgen::defects(r, 330, 160, 1 + r.below(3)))
        sheets[0].defects.push_back({1 + r.below(2), d.x, d.y, d.w, d.h});
    const RunSettings base = settings("auto", 0, r.below(2) * 0.5, r.below(2));
    const std::vector<UnitRef> units = buildUnits(testgen::pieces(r, 3 + r.below(6), 200, 120), base);
    const auto memo = packMemo();
    for (const Trial& t : trials) {
      RunSettings st = base;
      st.cutDir = t.dir;
      st.maxStages = t.lim;
      st.pocket = t.pk;
      RawOptimizer shared(units, sheets, st, memo), alone(units, sheets, st);
      EXPECT_EQ(trialText(runToEnd(shared)), trialText(runToEnd(alone)))
          << "job " << n << ", " << t.dir << " limit " << t.lim << (t.pk ? " pocket" : "");
    }
    served += packsServed(*memo);
  }
  EXPECT_GT(served, 0u);
}

TEST(RawOptimizer, AMemoSharedOverOtherSlabsOrTrimsChangesNothing) {
  // What an optimizer works out from its units alone is shared through the memo; over other slab
  // sizes or another trim a part that fitted is oversize, or one that did not fits.
  const RunSettings base = settings("auto", 0, 0, 0);
  const std::vector<UnitRef> units = buildUnits({row("a", 328, 150, 2), row("b", 100, 60, 3)}, base);
  struct Case {
    std::vector<SheetDef> sheets;
    double trim;
    size_t oversize;
  };
  const Case cases[] = {{{type("A", 330, 160, 3)}, 0, 0},
                        {{type("A", 330, 160, 3)}, 2, 2},
                        {{type("B", 300, 150, 3)}, 0, 2},
                        {{type("A", 330, 160, 3)}, 0, 0}};
  const auto memo = packMemo();
  for (const Case& c : cases) {
    RunSettings st = base;
    st.trim = c.trim;
    RawOptimizer shared(units, c.sheets, st, memo), alone(units, c.sheets, st);
    EXPECT_EQ(shared.oversize().size(), c.oversize) << c.sheets[0].id << " trim " << c.trim;
    EXPECT_EQ(trialText(runToEnd(shared)), trialText(runToEnd(alone))) << c.sheets[0].id << " trim " << c.trim;
  }
}

TEST(RawOptimizer, StageLimitOutranksPlacedArea) {
  // Seeded orders whose densest first slab needs 3 stages: under a limit of 2 a two-stage packing
  // that places less stone wins the slab instead, and of those the densest: a denser packing above
  // the limit found later must not unseat it (it would, and a thinner two-stage one would win).
  struct Case {
    uint32_t seed;
    size_t parts;
  };
  for (const auto [seed, parts] : {Case{2, 11}, Case{8, 9}}) {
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
    EXPECT_EQ(b.placements.size(), parts) << "seed " << seed;
  }
}

TEST(RawOptimizer, RescuePassOnlyNearTheEndOfADefectiveOrder) {
  // Every descending order lays the first part below alone, and nothing else fits beside it;
  // moving a type that got no place to the front fills the slab better. The rescue does that
  // only on a defective slab and only when at most 16 units remain: parts of 151 x 102 that never
  // fit beside the defect count towards the order, not the slab.
  const std::vector<PieceDef> nearDefect = {row("p0", 118, 79.5, 2), row("p1", 58, 43.5, 2), row("p2", 117.5, 59)};
  const std::vector<PieceDef> longSlab = {row("p0", 106.5, 26), row("p1", 72, 17, 2), row("p2", 73.5, 22, 2)};
  struct Case {
    const char* name;
    std::vector<PieceDef> rows;
    double w, h;
    std::vector<SheetDefect> defects;
    double blocked;  // units of 151 x 102
    std::vector<std::string> placed;
  };
  const std::vector<Case> cases = {
      {"5 units: the moved-up order wins", nearDefect, 151.5, 102.5, {{1, 127, 16, 4, 3}}, 0, {"p2", "p1", "p1"}},
      {"16 units: still near the end", nearDefect, 151.5, 102.5, {{1, 127, 16, 4, 3}}, 11, {"p2", "p1", "p1"}},
      {"17 units: the grid's best stands", nearDefect, 151.5, 102.5, {{1, 127, 16, 4, 3}}, 12, {"p0"}},
      {"a defective slab", longSlab, 170, 40, {{1, 160, 30, 2, 2}}, 0, {"p2", "p2", "p1", "p1"}},
      {"a sound slab: no rescue", longSlab, 170, 40, {}, 0, {"p0"}},
  };
  for (const Case& c : cases) {
    std::vector<PieceDef> pieces = c.rows;
    if (c.blocked > 0) pieces.push_back(row("far", 151, 102, c.blocked));
    RawOptimizer o(pieces, {type("S", c.w, c.h, 1, c.defects), type("T", 160, 110, 1)}, settings("auto", 0, 0, 0));
    ASSERT_TRUE(o.oneSlab()) << c.name;
    ASSERT_EQ(o.layouts().size(), 1u) << c.name;
    ASSERT_EQ(o.layouts()[0].sheet->typeId, "S") << c.name;
    std::vector<std::string> got;
    for (const Placement& p : o.layouts()[0].placements) got.push_back(p.unit->members[0].srcId);
    EXPECT_EQ(got, c.placed) << c.name;
  }
}

// The rescue reaches a missing type's third place (after two others) and the fourth missing type
// (p0, p1 and p2 are missing before p4).
TEST(RawOptimizer, RescueReachesTheThirdPlaceAndTheFourthMissingType) {
  struct Case {
    const char* name;
    std::vector<PieceDef> rows;
    double w, h;
    std::vector<SheetDefect> defects;
    const char* cutDir;
    double trim;
    bool turn;
    std::vector<std::string> placed;
  };
  const std::vector<Case> cases = {
      {"third place", {row("p2", 35, 34), row("p3", 57, 50), row("p4", 19, 48, 2)}, 150, 60,
       {{1, 80, 18, 6, 4}, {1, 56, 15, 6, 4}, {1, 98, 5, 2, 4}}, "length", 1, true, {"p3", "p4", "p2"}},
      {"fourth missing type",
       {row("p0", 188, 18), row("p1", 102, 26), row("p2", 83, 17), row("p3", 104, 31, 2), row("p4", 77, 30),
        row("p5", 44, 27)},
       250, 40, {{1, 156, 31, 5, 1}, {1, 230, 5, 3, 1}}, "auto", 0, false, {"p3", "p4", "p5"}},
  };
  for (const Case& c : cases) {
    RunSettings st = settings(c.cutDir, 0, 0, c.trim);
    if (!c.turn) st.allowRotation = Switch::off();
    RawOptimizer o(c.rows, {type("S", c.w, c.h, 1, c.defects)}, st);
    ASSERT_TRUE(o.oneSlab()) << c.name;
    ASSERT_EQ(o.layouts().size(), 1u) << c.name;
    std::vector<std::string> got;
    for (const Placement& p : o.layouts()[0].placements) got.push_back(p.unit->members[0].srcId);
    EXPECT_EQ(got, c.placed) << c.name;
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
      // Either way the largest piece is 18400 (230 x 80 below, 115 x 160 right): the strip down the slab.
      {"a tie: a strip down the slab", {205, 70, 10, 10}, {{100, 0, 105, 160}, {215, 0, 115, 160}, {205, 0, 10, 70}, {205, 80, 10, 80}}},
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
