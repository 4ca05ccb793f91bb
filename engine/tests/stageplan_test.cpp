#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <stdexcept>

#include "sawplan/sawplan.hpp"
#include "sawplan/stageplan.hpp"
#include "slab_fixture.hpp"

namespace plankora {
namespace {

using namespace fixture;

struct PlanCase {
  const char* name;
  double trim, kerf;
  std::vector<Placement> ps;
  double stages;
  bool feasible, kerfClash;
  std::vector<std::string> cuts;
};
// Test names and failures show the case by its name, not as bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class StagePlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(StagePlanCases, StagesAndNumberedCuts) {
  const PlanCase& c = GetParam();
  const SlabLayout L = layout(330, 160, c.ps);
  const SawPlan plan = stagePlan(L, c.kerf, c.trim);
  EXPECT_EQ(plan.stages, c.stages);
  EXPECT_EQ(plan.feasible, c.feasible);
  EXPECT_EQ(plan.kerfClash, c.kerfClash);
  EXPECT_EQ(cutTexts(plan.cuts), c.cuts);
  for (std::size_t i = 0; i < plan.cuts.size(); ++i) EXPECT_EQ(plan.cuts[i].no, int(i + 1));
  EXPECT_EQ(stagesOf(L, c.kerf, c.trim), c.stages);
}

const auto L200 = lUnit(200, 100, 120, 60);

INSTANTIATE_TEST_SUITE_P(
    Slab330x160, StagePlanCases,
    ::testing::Values(
        PlanCase{"Empty", 1, 0.5, {}, 0, true, false, EDGE_TRIMS_330x160},
        PlanCase{"EmptyNoTrim", 0, 0.5, {}, 0, true, false, {}},
        PlanCase{"TwoPartsOneStage", 1, 0.5,
                 {rectAt(1, 1, 200, 60), rectAt(201.5, 1, 100, 60)}, 1, true, false,
                 withEdges({"1 V 201 1-159", "1 V 301.5 1-159", "t H 61 1-201",
                            "t H 61 201.5-301.5"})},
        // Both directions need two stages; the tie goes to lines along the slab's length.
        PlanCase{"FourPartsTieGoesAlongLength", 1, 0.5,
                 {rectAt(1, 1, 100, 50), rectAt(101.5, 1, 100, 50), rectAt(1, 51.5, 100, 50),
                  rectAt(101.5, 51.5, 100, 50)},
                 2, true, false,
                 withEdges({"1 H 51 1-329", "1 H 101.5 1-329", "2 V 101 1-51", "2 V 201.5 1-51",
                            "2 V 101 51.5-101.5", "2 V 201.5 51.5-101.5"})},
        PlanCase{"TouchingPartsAreAKerfClash", 1, 0.5,
                 {rectAt(1, 1, 100, 50), rectAt(101, 1, 100, 50)}, INFINITY, false, true,
                 withEdges({"1 V 101 1-159", "1 V 201 1-159", "t H 51 1-101", "t H 51 101-201"})},
        // Four parts about an empty centre: no line runs through, at any kerf.
        PlanCase{"Windmill", 1, 0.5,
                 {rectAt(1, 1, 200, 60), rectAt(201, 1, 128, 100), rectAt(129, 101, 200, 58),
                  rectAt(1, 61, 128, 98)},
                 INFINITY, false, false, {}},
        // The notch cuts open the L in one stage; a through line first would need two.
        PlanCase{"EnteredNotchOneStage", 0, 0.5,
                 {place(L200, 0, 0), rectAt(80.5, 40.5, 180, 60)}, 1, true, false,
                 {"1 V 80 40-160", "1 H 40 80-330", "t V 200 0-40", "t V 260.5 40.5-160",
                  "t H 100.5 80.5-260.5", "t H 100 0-80"}},
        PlanCase{"PartInsideNotchGoesWithTheL", 0, 0.5,
                 {place(lUnit(200, 100, 80, 40), 0, 0), rectAt(125, 65, 70, 30)}, 0, true, false,
                 {"t V 200 0-160", "t H 100 0-200"}},
        // Below the notch cuts a grid of four needs two stages either way: vertical lines win the tie.
        PlanCase{"NotchPartTieGoesVertical", 0, 0.5,
                 {place(L200, 0, 0), rectAt(80.5, 40.5, 100, 50), rectAt(181, 40.5, 100, 50),
                  rectAt(80.5, 91, 100, 50), rectAt(181, 91, 100, 50)},
                 3, true, false,
                 {"1 V 80 40-160", "1 H 40 80-330", "2 V 180.5 40.5-160", "2 V 281 40.5-160",
                  "3 H 90.5 80.5-180.5", "3 H 141 80.5-180.5", "3 H 90.5 181-281", "3 H 141 181-281",
                  "t V 200 0-40", "t H 100 0-80"}},
        // Two L's side by side, the second entered from its notch: deeper down a through-line
        // plan and a notch plan tie, and the through lines keep it.
        PlanCase{"NotchPlanLosesATie", 0, 0.5,
                 {place(lUnit(28, 90, 17, 35), 0, 0), place(lUnit(28, 90, 17, 35), 28.5, 0),
                  rectAt(40, 55.5, 181.5, 99.5)},
                 2, true, false,
                 {"1 V 39.5 55-160", "1 H 55 39.5-330", "2 V 28 0-160", "t V 56.5 0-55",
                  "t V 221.5 55.5-160", "t H 155 40-221.5", "t H 90 0-28", "t H 90 28.5-39.5"}},
        // A part set in the notch of an L that another part enters stays in the plan: its cuts
        // go round it, never through it.
        PlanCase{"PartInAnEnteredNotchIsCutRound", 0, 0.5,
                 {place(L200, 0, 0), rectAt(150, 41, 120, 50), rectAt(81, 41, 50, 50)}, 2, true, false,
                 {"1 V 80 40-160", "1 H 40 80-330", "2 V 131 40.5-160", "2 V 270 40.5-160", "t V 200 0-40",
                  "t H 100 0-80", "t H 91 80.5-131", "t V 150 40.5-160", "t H 91 150-270"}},
        // Waste no wider than the kerf gets no trim; a hair wider does.
        PlanCase{"WasteOfAKerfNoTrim", 1, 0.5, {rectAt(1, 1, 327.5, 157.5)}, 0, true, false,
                 EDGE_TRIMS_330x160},
        PlanCase{"WasteBeyondAKerfTrimmed", 1, 0.5, {rectAt(1, 1, 327.4, 157.4)}, 0, true, false,
                 withEdges({"t V 328.4 1-159", "t H 158.4 1-328.4"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StagePlanFirstStage, SquareSlabTieRunsAlongX) {
  // A square box counts as lying along x: on a tie the first stage is horizontal, in the stage
  // plan and in the cutter's order alike.
  const SlabLayout L = layout(200.5, 200.5, {rectAt(0, 0, 100, 100), rectAt(100.5, 0, 100, 100),
                                             rectAt(0, 100.5, 100, 100), rectAt(100.5, 100.5, 100, 100)});
  EXPECT_EQ(cutTexts(stagePlan(L, 0.5, 0).cuts),
            (std::vector<std::string>{"1 H 100 0-200.5", "2 V 100 0-100", "2 V 100 100.5-200.5"}));
  const auto order = sawOrder(L, 0.5, 0);
  ASSERT_TRUE(order);
  EXPECT_EQ(cutTexts(order->cuts), (std::vector<std::string>{"1 H 100 0-200.5", "1 V 100 0-200.5"}));
}

TEST(StagePlanRects, EnteredLBecomesColumnAndArm) {
  const std::vector<Placement> ps{place(L200, 0, 0), rectAt(80.5, 40.5, 180, 60)};
  const PlanRects pr = planRects(ps);
  ASSERT_EQ(pr.ps.size(), 3u);
  // The straddler first (the L left the list), then column and arm of the L.
  EXPECT_EQ(pr.ps[0].p, 1u);
  EXPECT_EQ((std::vector<double>{pr.ps[1].x, pr.ps[1].y, pr.ps[1].w, pr.ps[1].h}),
            (std::vector<double>{0, 0, 80, 100}));
  EXPECT_EQ((std::vector<double>{pr.ps[2].x, pr.ps[2].y, pr.ps[2].w, pr.ps[2].h}),
            (std::vector<double>{80, 0, 120, 40}));
  ASSERT_EQ(pr.notches.size(), 1u);
  EXPECT_EQ(pr.notches[0].xN, 80);
  EXPECT_EQ(pr.notches[0].yN, 40);
  EXPECT_FALSE(pr.notches[0].left);
}

TEST(StagePlanRects, StraddlerOverTheArmKeepsTheLWhole) {
  // The second part covers part of the L's arm: a real overlap, left for the safety check.
  const std::vector<Placement> ps{place(L200, 0, 0), rectAt(150, 20, 100, 60)};
  const PlanRects pr = planRects(ps);
  EXPECT_EQ(pr.ps.size(), 2u);
  EXPECT_TRUE(pr.notches.empty());
}

TEST(StagePlanRects, PartsInsideOthersLeaveTheListAmongMany) {
  // Enough parts that each is looked for by where it lies: one inside another at either corner of
  // the layout or far along one side goes with that one; an equal copy and a part over the gap
  // between two stay.
  std::vector<Placement> ps;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 8; ++col) ps.push_back(rectAt(col * 21, row * 21, 20, 20));
  ps.push_back(rectAt(0, 0, 5, 5));                 // 24: inside 0, at the first corner
  ps.push_back(rectAt(162, 57, 5, 5 + 5e-10));      // 25: inside 23 to EPS, at the last corner
  ps.push_back(rectAt(42, 21, 20, 20));             // 26: a copy of 10
  ps.push_back(rectAt(150, 5, 4, 4));               // 27: inside 7, at the far end of the first row
  ps.push_back(rectAt(19.5, 5, 2, 5));              // 28: over the gap between 0 and 1
  std::vector<std::size_t> kept;
  for (const PlanPiece& q : planRects(ps).ps) kept.push_back(q.p);
  std::vector<std::size_t> want;
  for (std::size_t i = 0; i < ps.size(); ++i)
    if (i != 24 && i != 25 && i != 27) want.push_back(i);
  EXPECT_EQ(kept, want);
}

TEST(StagePlanNotch, ColumnAndArmNeverSeparatedEvenAtKerfZero) {
  // Turned L (notch at the bottom-left) entered from the left side.
  const auto L = lUnit(200, 100, 120, 60);  // turned box 100 x 200, notch 60 x 120
  const std::vector<Placement> ps{place(L, 100, 0, true), rectAt(0, 100, 130, 60)};
  for (double k : {0.0, 0.5}) {
    const SawPlan plan = stagePlan(*slab(330, 300), ps, k, 0);
    ASSERT_TRUE(plan.feasible) << k;
    for (const PlanCut& c : plan.cuts) {
      if (c.v && std::abs(c.at - 160) < 1e-9) { EXPECT_GE(c.a, 80 - 1e-9) << "joint cut at kerf " << k; }
    }
  }
}

TEST(StagePlanSegs, FollowThePlanOrder) {
  const SawPlan plan =
      stagePlan(layout(330, 160, {rectAt(1, 1, 200, 60), rectAt(201.5, 1, 100, 60)}), 0.5, 1);
  const std::vector<CutSegment> segs = planSegs(plan);
  ASSERT_EQ(segs.size(), plan.cuts.size());
  EXPECT_EQ((std::vector<double>{segs[4].x1, segs[4].y1, segs[4].x2, segs[4].y2}),
            (std::vector<double>{201, 1, 201, 159}));
  EXPECT_EQ((std::vector<double>{segs[6].x1, segs[6].y1, segs[6].x2, segs[6].y2}),
            (std::vector<double>{1, 61, 201, 61}));
}

TEST(StagePlanInput, NonNumericKerfAndTrimCountAsZero) {
  const SlabLayout L = layout(330, 160, {rectAt(0, 0, 100, 50), rectAt(100, 0, 100, 50)});
  const SawPlan plan = stagePlan(L, NAN, NAN);
  EXPECT_TRUE(plan.feasible);
  EXPECT_FALSE(plan.kerfClash);
  EXPECT_EQ(plan.stages, 1);
}

TEST(StagePlanInput, BadSlabsHaveNoPlanAndNeverCrash) {
  struct Case { const char* name; SlabLayout L; double kerf, trim; };
  for (const Case& c : {Case{"NaN position", layout(330, 160, {rectAt(NAN, 1, 100, 50)}), 0.5, 1},
                        Case{"trim beyond the slab", layout(330, 160, {}), 0.5, 90},
                        Case{"negative slab", layout(-330, 160, {}), 0.5, 1}}) {
    const SawPlan plan = stagePlan(c.L, c.kerf, c.trim);
    EXPECT_FALSE(plan.feasible) << c.name;
    EXPECT_TRUE(std::isinf(plan.stages)) << c.name;
    EXPECT_TRUE(plan.cuts.empty()) << c.name;
    EXPECT_TRUE(std::isinf(stagesOf(c.L, c.kerf, c.trim))) << c.name;
    EXPECT_FALSE(sawOrder(c.L, c.kerf, c.trim).has_value()) << c.name;
    EXPECT_TRUE(cutPlan(c.L, c.kerf, c.trim).cuts.empty()) << c.name;
  }
  // A negative kerf or trim is read as none.
  const SlabLayout L = layout(330, 160, {rectAt(0, 0, 100, 50), rectAt(100, 0, 100, 50)});
  EXPECT_EQ(cutTexts(stagePlan(L, -3, -1).cuts), cutTexts(stagePlan(L, 0, 0).cuts));
  EXPECT_THROW(stagePlan(SlabLayout{}, 0.5, 1), std::invalid_argument);
}

}  // namespace
}  // namespace plankora
