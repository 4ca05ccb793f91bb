#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gen.hpp"
#include "optimizer/trials.hpp"
#include "sawplan/stageplan.hpp"
#include "units/units.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::row;
using plankora::testing::type;

namespace {

PieceDef lRow(std::string id, double w, double h, double nw, double nh) {
  PieceDef p = row(id, w, h);
  p.shape = "L";
  p.notchW = nw;
  p.notchH = nh;
  return p;
}

RunSettings settings(std::string cutDir, int lim) {
  RunSettings st;
  st.cutDir = cutDir;
  st.maxStages = lim;
  return st;
}

struct Trial {
  std::string d;
  int lim;
  bool pk;
  bool operator==(const Trial&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Trial& t) { return o << t.d << "/" << t.lim << "/" << t.pk; }

std::vector<Trial> trialsOf(const AutoOptimizer& a) {
  std::vector<Trial> out;
  for (const TrialRun& t : a.trials()) out.push_back({t.d, t.lim, t.pk});
  return out;
}

void runToEnd(Optimizer& o) {
  for (int i = 0; i < 10000 && !o.step(1e9).done; ++i) {
  }
}

// A slab with the given part boxes, no free space needed for ranking.
SlabLayout slabWith(std::vector<std::array<double, 4>> boxes) {
  SlabLayout L;
  auto s = std::make_shared<PoolSlab>();
  s->id = "S#1";
  s->w = 330;
  s->h = 160;
  L.sheet = s;
  for (const auto& b : boxes) {
    UnitMember m;
    m.uid = "u#0";
    m.srcId = "u";
    m.w = b[2];
    m.h = b[3];
    L.placements.push_back(Placement{mkSingle(m, Switch::off()), b[0], b[1], b[2], b[3], false});
  }
  return L;
}

}  // namespace

TEST(CreateOptimizer, ChoosesTrialsOrASingleOptimizer) {
  const std::vector<SheetDef> sheets = {type("S", 330, 160, 3)};
  const auto plain = std::vector<PieceDef>{row("a", 100, 60)};
  const auto withL = std::vector<PieceDef>{lRow("L", 100, 60, 40, 20)};

  auto single = createOptimizer(plain, sheets, settings("length", 0));
  EXPECT_NE(dynamic_cast<RawOptimizer*>(single.get()), nullptr) << "fixed direction, no notched L";

  struct Case {
    const char* name;
    std::vector<PieceDef> pieces;
    RunSettings st;
    std::vector<Trial> trials;
  };
  const std::vector<Case> cases = {
      {"length with an L: pocket on, then off", withL, settings("length", 0), {{"length", 0, true}, {"length", 0, false}}},
      {"auto without an L", plain, settings("auto", 2), {{"auto", 2, true}, {"length", 2, true}, {"width", 2, true}}},
      {"missing direction counts as auto", plain, settings("", 3), {{"auto", 3, true}, {"length", 3, true}, {"width", 3, true}}},
      {"auto with an L",
       withL,
       settings("auto", 2),
       {{"auto", 2, true}, {"auto", 2, false}, {"length", 2, true}, {"length", 2, false}, {"width", 2, true}, {"width", 2, false}}},
  };
  for (const Case& c : cases) {
    auto o = createOptimizer(c.pieces, sheets, c.st);
    auto* a = dynamic_cast<AutoOptimizer*>(o.get());
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(trialsOf(*a), c.trials) << c.name;
  }
}

TEST(AutoOptimizer, StageLimitedSetsFollowTheWorstSlab) {
  // Seeded orders whose best free packing needs 3 stages (seed 2: the limit-2 set is added) or
  // more (seed 5: both sets, limit 3 first). Seed 1: the first trial's worst slab needs 4 stages
  // but the best trial's only 2, so nothing is added; seed 3 the same with 3 and 2.
  struct Case {
    uint32_t seed;
    std::vector<int> addedLimits;
  };
  for (const Case& c : {Case{2, {2, 2, 2}}, Case{5, {3, 3, 3, 2, 2, 2}}, Case{1, {}}, Case{3, {}}}) {
    const std::vector<PieceDef> pieces = testgen::plainRows(c.seed);
    const std::vector<SheetDef> sheets = {type("S", 330, 160, 6)};

    AutoOptimizer free(pieces, sheets, settings("auto", 0));
    runToEnd(free);
    std::vector<int> added;
    std::vector<std::string> dirs;
    for (size_t i = 3; i < free.trials().size(); ++i) {
      added.push_back(free.trials()[i].lim);
      dirs.push_back(free.trials()[i].d);
    }
    EXPECT_EQ(added, c.addedLimits) << "seed " << c.seed;
    for (size_t i = 0; i < dirs.size(); ++i) EXPECT_EQ(dirs[i], (std::vector<std::string>{"auto", "length", "width"})[i % 3]);
    EXPECT_FALSE(free.finalize().layouts.empty());

    AutoOptimizer limited(pieces, sheets, settings("auto", 2));
    runToEnd(limited);
    EXPECT_EQ(limited.trials().size(), 3u) << "a user limit adds no set";
  }
}

// The winning trial is compacted under the user's limit: pulling the 75 x 15 part up against the
// turned 120 x 15 one above it (to y 16) would break the through cut at y 20 and need 3 stages.
TEST(AutoOptimizer, TheWinnerIsCompactedUnderTheUsersLimit) {
  RunSettings st = settings("auto", 2);
  st.kerf = 1;
  st.trim = 0;
  st.minOffcutL = 50;
  st.minOffcutW = 30;
  const std::vector<PieceDef> pieces = {row("p0", 75, 15), row("p1", 180, 15), row("p2", 180, 20),
                                        row("p3", 15, 120), row("p4", 85, 85, 2)};
  AutoOptimizer a(pieces, {type("S", 330, 160, 1)}, st);
  runToEnd(a);
  const TrialResult r = a.finalize();
  ASSERT_EQ(r.layouts.size(), 1u);
  std::vector<std::array<double, 4>> got;
  for (const Placement& p : r.layouts[0].placements) got.push_back({p.x, p.y, p.w, p.h});
  EXPECT_EQ(got, (std::vector<std::array<double, 4>>{{0, 0, 180, 20}, {181, 0, 120, 15}, {0, 21, 180, 15},
                                                     {181, 21, 75, 15}, {0, 37, 85, 85}, {86, 37, 85, 85}}));
  EXPECT_EQ(stagesOf(r.layouts[0], st.kerf, st.trim), 2);
}

TEST(AutoOptimizer, EveryUnitOversize) {
  AutoOptimizer a({row("a", 400, 50, 2)}, {type("S", 330, 160, 2)}, settings("auto", 0));
  const StepReport first = a.step(70);
  EXPECT_FALSE(first.done);
  runToEnd(a);
  EXPECT_EQ(a.trials().size(), 3u) << "no slab, so no stage-limited set";
  const TrialResult res = a.finalize();
  EXPECT_TRUE(res.layouts.empty());
  EXPECT_EQ(res.oversize.size(), 2u);
}

TEST(AutoOptimizer, ProgressNeverRunsBackwards) {
  std::vector<PieceDef> pieces;
  for (int i = 0; i < 8; ++i) pieces.push_back(row("p" + std::to_string(i), 40 + 9 * i, 25 + 4 * i, 2));
  AutoOptimizer a(pieces, {type("S", 330, 160, 8)}, settings("auto", 0));
  double last = 0;
  for (int i = 0; i < 10000; ++i) {
    const StepReport r = a.step(1);
    EXPECT_GE(r.progress, last);
    EXPECT_LE(r.progress, 1);
    last = r.progress;
    if (r.done) break;
  }
  EXPECT_EQ(last, 1);
}

TEST(AutoOptimizer, TrialSlices) {
  struct Case {
    double ms;
    size_t left;
    double slice;
  };
  // Six trials on 70 ms ticks: 11, 14, 17, 23, 35, 70; never below 1 ms.
  const Case cases[] = {{70, 6, 11}, {70, 5, 14}, {70, 4, 17}, {70, 3, 23}, {70, 2, 35},
                        {70, 1, 70}, {70, 100, 1}, {0.5, 1, 1}, {0, 3, 1}};
  for (const Case& c : cases) EXPECT_EQ(trialSlice(c.ms, c.left), c.slice) << c.ms << " ms over " << c.left;
}

TEST(PickBest, KeysInOrder) {
  const RunSettings st = settings("auto", 0);
  // Three parts in a row need one stage; the same parts in an L-shaped cluster need two.
  TrialResult twoStages, oneStageMoreWaste, unplaced;
  twoStages.layouts = {slabWith({{1, 1, 100, 50}, {1, 51.5, 100, 50}, {101.5, 1, 100, 50}})};
  oneStageMoreWaste.layouts = {slabWith({{1, 1, 99, 50}, {100.5, 1, 99, 50}, {200, 1, 99, 50}})};
  ASSERT_EQ(stagesOf(*twoStages.layouts[0].sheet, twoStages.layouts[0].placements, st.kerf, st.trim), 2);
  ASSERT_EQ(stagesOf(*oneStageMoreWaste.layouts[0].sheet, oneStageMoreWaste.layouts[0].placements, st.kerf, st.trim), 1);
  unplaced = oneStageMoreWaste;
  unplaced.unplaced = {twoStages.layouts[0].placements[0].unit};

  EXPECT_EQ(pickBest({&twoStages, &oneStageMoreWaste}, st), 1u) << "fewer stages win over less waste";
  EXPECT_EQ(pickBest({&unplaced, &twoStages}, st), 1u) << "an unplaced part loses to any complete result";
  EXPECT_EQ(pickBest({&twoStages, &twoStages}, st), 0u) << "a tie stays with the earlier trial";
  TrialResult twoSlabs = oneStageMoreWaste;
  twoSlabs.layouts.push_back(slabWith({{1, 1, 10, 10}}));
  EXPECT_EQ(pickBest({&twoSlabs, &twoStages}, st), 1u) << "fewer slabs first";

  // Of equal slabs and stages the less wasteful wins; a difference of the order of rounding
  // noise (under 1e-9 of the waste ratio) is a tie.
  TrialResult wider = oneStageMoreWaste, noise = oneStageMoreWaste;
  wider.layouts = {slabWith({{1, 1, 99, 50}, {100.5, 1, 99, 50}, {200, 1, 99, 50.001}})};
  noise.layouts = {slabWith({{1, 1, 99, 50}, {100.5, 1, 99, 50}, {200, 1, 99, 50 + 1e-10}})};
  EXPECT_EQ(pickBest({&oneStageMoreWaste, &wider}, st), 1u) << "0.1 of stone more is less waste";
  EXPECT_EQ(pickBest({&oneStageMoreWaste, &noise}, st), 0u) << "rounding noise is a tie";

  // A pinwheel of four parts cannot be separated by through cuts: it counts as 99 stages, so a
  // second slab's stages still tell two such results apart.
  const SlabLayout pinwheel = slabWith({{1, 1, 60, 40}, {61, 1, 40, 60}, {41, 61, 60, 40}, {1, 41, 40, 60}});
  ASSERT_TRUE(std::isinf(stagesOf(*pinwheel.sheet, pinwheel.placements, st.kerf, st.trim)));
  TrialResult clashAndTwo, clashAndOne;
  clashAndTwo.layouts = {pinwheel, twoStages.layouts[0]};
  clashAndOne.layouts = {pinwheel, oneStageMoreWaste.layouts[0]};
  EXPECT_EQ(pickBest({&clashAndTwo, &clashAndOne}, st), 1u) << "99 + 1 stages beat 99 + 2";
}

TEST(AutoOptimizer, ProgressOfTheBaseTrials) {
  // Each step of 1e9 ms ends one trial. Without a user limit the three base trials fill the first
  // half, the stage-limited sets planned after them the second; with a limit the base trials are
  // the whole run.
  struct Case {
    int lim;
    std::vector<double> progress;
  };
  for (const Case& c : {Case{0, {1.0 / 6, 1.0 / 3, 0.5, 0.5 + 0.5 / 3, 0.5 + 1.0 / 3, 1}}, Case{2, {1.0 / 3, 2.0 / 3, 1}}}) {
    AutoOptimizer a(testgen::plainRows(2), {type("S", 330, 160, 6)}, settings("auto", c.lim));
    std::vector<double> got;
    for (int i = 0; i < 20; ++i) {
      const StepReport r = a.step(1e9);
      got.push_back(r.progress);
      if (r.done) break;
    }
    ASSERT_EQ(got.size(), c.progress.size()) << "limit " << c.lim;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.progress[i], 1e-12) << "limit " << c.lim << ", step " << i;
  }
}
