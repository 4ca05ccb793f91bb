#include <gtest/gtest.h>

#include <ostream>

#include <cmath>

#include "measures/safety.hpp"
#include "sawplan/sawplan.hpp"
#include "slab_fixture.hpp"

namespace plankora {
namespace {

using namespace fixture;

struct OrderCase {
  const char* name;
  double trim, kerf;
  std::vector<Placement> ps;
  std::vector<std::string> cuts;
  std::vector<std::vector<double>> moves;  // x, y, w, h of the region, dx, dy
};
// Test names and failures show the case by its name, not as bytes.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

class SawOrderCases : public ::testing::TestWithParam<OrderCase> {};

TEST_P(SawOrderCases, CutsAndMoves) {
  const OrderCase& c = GetParam();
  const auto order = sawOrder(layout(330, 160, c.ps), c.kerf, c.trim);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(cutTexts(order->cuts), c.cuts);
  for (std::size_t i = 0; i < order->cuts.size(); ++i) EXPECT_EQ(order->cuts[i].no, int(i + 1));
  std::vector<std::vector<double>> moves;
  for (const PartMove& m : order->moves) moves.push_back({m.R.x, m.R.y, m.R.w, m.R.h, m.dx, m.dy});
  EXPECT_EQ(moves, c.moves);
}

std::vector<Placement> block(int cols, int rows, double w, double h, double kerf) {
  std::vector<Placement> ps;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < cols; ++i) ps.push_back(rectAt(1 + i * (w + kerf), 1 + j * (h + kerf), w, h));
  return ps;
}

INSTANTIATE_TEST_SUITE_P(
    Slab330x160, SawOrderCases,
    ::testing::Values(
        OrderCase{"Empty", 1, 0.5, {}, EDGE_TRIMS_330x160, {}},
        OrderCase{"EmptyNoTrim", 0, 0.5, {}, {}, {}},
        OrderCase{"RowOfTwoCutOutFirst", 1, 0.5,
                  {rectAt(1, 1, 200, 60), rectAt(201.5, 1, 100, 60)},
                  withEdges({"1 H 61 1-329", "2 V 201 1-61", "2 V 301.5 1-61"}), {}},
        // The last cut lies before the part (49.5 to 50) and is written at the part's edge.
        OrderCase{"OnePartWasteBefore", 1, 0.5, {rectAt(50, 1, 100, 50)},
                  withEdges({"1 V 150 1-159", "2 H 51 1-150", "2 V 50 1-51"}),
                  {{50, 1, 100, 50, -49, 0}}},
        OrderCase{"TwoColumnsPulledTogether", 1, 0.5,
                  {rectAt(1, 1, 100, 158), rectAt(229, 1, 100, 158)},
                  withEdges({"1 V 101 1-159", "1 V 229 1-159"}), {{229, 1, 100, 158, -127.5, 0}}},
        // Three columns, each part with waste below it: the rightmost column is cut first, then
        // the others from the left; the middle one keeps its waste inside it.
        OrderCase{"ThreeColumnsRightmostFirst", 1, 0.5,
                  {rectAt(1, 1, 100, 100), rectAt(101.5, 1, 100, 80), rectAt(229, 1, 100, 60)},
                  withEdges({"1 V 101 1-159", "1 V 201.5 1-159", "2 H 61 202-329", "2 V 229 1-61",
                             "2 H 101 1-101", "2 H 81 101.5-201.5"}),
                  {{229, 1, 100, 60, -27, 0}}},
        // A row line, then one common line through both rows.
        OrderCase{"GridOfFour", 1, 0.5, block(2, 2, 163, 78, 0.5),
                  withEdges({"1 V 327.5 1-159", "2 H 157.5 1-327.5", "2 H 79 1-327.5",
                             "2 V 164 1-157.5"}),
                  {}},
        OrderCase{"GridOfNine", 1, 0.5, block(3, 3, 109, 52, 0.5),
                  withEdges({"1 H 158 1-329", "1 H 53 1-329", "1 H 105.5 1-329", "2 V 110 1-158",
                             "2 V 219.5 1-158"}),
                  {}},
        // Two columns of two sizes: a cut between the equal halves costs the same as the row line
        // but divides equal pieces, so the row line between the sizes goes first.
        OrderCase{"EqualHalvesDividedLast", 1, 0.5,
                  {rectAt(1, 1, 159, 89), rectAt(160.5, 1, 159, 89), rectAt(1, 90.5, 97, 60),
                   rectAt(160.5, 90.5, 97, 60)},
                  withEdges({"1 H 90 1-329", "2 V 160 1-90", "2 V 319.5 1-90", "2 V 98 90.5-159",
                             "2 V 160.5 90.5-159", "2 V 257.5 90.5-159", "2 H 150.5 1-98",
                             "2 H 150.5 160.5-257.5"}),
                  {{160.5, 90.5, 97, 68.5, -62, 0}}},
        // Opening the entered L first costs the same as cutting the block on its left off first;
        // the single cut, met first, keeps the tie.
        OrderCase{"NotchSplitLosesATie", 0, 0.5,
                  {rectAt(0, 0, 57, 75), rectAt(57.5, 0, 57, 75), rectAt(115, 0, 57, 75),
                   place(lUnit(113, 98, 67, 52), 172.5, 0), place(lUnit(113, 98, 67, 52), 219, 46.5, true)},
                  {"1 V 172 0-160", "2 V 218.5 46-160", "2 H 46 218.5-330", "2 V 285.5 0-46",
                   "2 V 317 46.5-160", "2 H 98 172.5-218.5", "2 H 75 0-172", "2 V 57 0-75",
                   "2 V 114.5 0-75"},
                  {}},
        // The notch is opened by its two cuts; no cut runs along the joint above the corner,
        // though that order would be shorter.
        OrderCase{"EnteredNotch", 0, 0,
                  {place(lUnit(150, 80, 80, 60), 0, 10), rectAt(70, 30, 140, 60)},
                  {"1 V 210 0-160", "2 H 10 0-210", "2 H 90 0-210", "2 V 70 30-90",
                   "2 H 30 70-210", "2 V 150 10-30"},
                  {{0, 10, 210, 80, 0, -10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SawOrderBudget, FiftySmallPartsFitSeventyTwoDoNot) {
  EXPECT_TRUE(sawOrder(layout(330, 160, block(10, 5, 32, 31, 0.5)), 0.5, 1).has_value());

  const SlabLayout big = layout(330, 160, block(12, 6, 26, 25, 0.5));
  EXPECT_FALSE(sawOrder(big, 0.5, 1).has_value());
  const SawPlan shown = cutPlan(big, 0.5, 1);
  EXPECT_TRUE(shown.order.empty());
  EXPECT_TRUE(shown.feasible);
  EXPECT_EQ(cutTexts(shown.cuts), cutTexts(stagePlan(big, 0.5, 1).cuts));
}

TEST(SawOrderInput, PartOnTheTrimBand) {
  // Alone it fills the box: nothing but the edge trims. With a neighbour no order exists.
  const auto alone = sawOrder(layout(330, 160, {rectAt(0.5, 1, 100, 50)}), 0.5, 1);
  ASSERT_TRUE(alone);
  EXPECT_EQ(cutTexts(alone->cuts), EDGE_TRIMS_330x160);
  EXPECT_FALSE(sawOrder(layout(330, 160, {rectAt(0.5, 1, 100, 50), rectAt(200, 1, 100, 50)}), 0.5, 1));
}

TEST(CutPlan, FeasibleSlabShowsTheCuttersOrder) {
  const SawPlan p = cutPlan(layout(330, 160, {rectAt(1, 1, 200, 60), rectAt(201.5, 1, 100, 60)}), 0.5, 1);
  EXPECT_EQ(p.order, "saw");
  EXPECT_EQ(p.stages, 1);
  EXPECT_EQ(cutTexts(p.cuts), withEdges({"1 H 61 1-329", "2 V 201 1-61", "2 V 301.5 1-61"}));
}

TEST(CutPlan, NotSeparableHasNoCuts) {
  const SawPlan p = cutPlan(layout(330, 160, {rectAt(1, 1, 200, 60), rectAt(201, 1, 128, 100),
                                              rectAt(129, 101, 200, 58), rectAt(1, 61, 128, 98)}),
                            0.5, 1);
  EXPECT_FALSE(p.feasible);
  EXPECT_FALSE(p.kerfClash);
  EXPECT_TRUE(p.cuts.empty());
  EXPECT_TRUE(p.order.empty());
}

TEST(CutPlan, TouchingPartsFallBackToKerfZeroOrder) {
  const SawPlan p = cutPlan(layout(330, 160, {rectAt(1, 1, 100, 50), rectAt(101, 1, 100, 50)}), 0.5, 1);
  EXPECT_TRUE(p.kerfClash);
  EXPECT_FALSE(p.feasible);
  EXPECT_TRUE(std::isinf(p.stages));
  EXPECT_EQ(p.order, "saw");
  // The cuts shown are the order worked out as if the saw took nothing.
  const auto atZero = sawOrder(layout(330, 160, {rectAt(1, 1, 100, 50), rectAt(101, 1, 100, 50)}), 0, 1);
  ASSERT_TRUE(atZero);
  EXPECT_EQ(cutTexts(p.cuts), cutTexts(atZero->cuts));
  EXPECT_EQ(cutTexts(p.cuts), withEdges({"1 V 201 1-159", "2 H 51 1-201", "2 V 101 1-51"}));
}

// Rows whose parts end a little apart (60.3 above, 60.5 below) beside a part that blocks every
// line between the rows: the stage plan cuts all lines at once and calls this a kerf clash, but
// no two parts are closer than the kerf, and single cuts at the real kerf separate them.
TEST(CutPlan, ClashOnlyOfTheStagePlanShowsTheRealKerfOrder) {
  const SlabLayout L = layout(330, 160,
                              {rectAt(1, 1, 59.3, 50), rectAt(60.8, 1, 100, 50),
                               rectAt(1, 51.5, 59, 50), rectAt(60.5, 51.5, 100, 50),
                               rectAt(200, 1, 100, 100.5)});
  ASSERT_TRUE(stagePlan(L, 0.5, 1).kerfClash);
  const SawPlan p = cutPlan(L, 0.5, 1);
  EXPECT_TRUE(p.feasible);
  EXPECT_FALSE(p.kerfClash);
  EXPECT_EQ(p.order, "saw");
  // No cut's blade band (from the written edge, a kerf wide, on the waste side) enters a part:
  // each cut runs along some part's edge and crosses no part's inside.
  for (const PlanCut& c : p.cuts) {
    for (const Placement& q : L.placements) {
      const double lo = c.v ? q.x : q.y, hi = c.v ? q.x + q.w : q.y + q.h;
      const double alo = c.v ? q.y : q.x, ahi = c.v ? q.y + q.h : q.x + q.w;
      const bool spans = std::min(ahi, c.b) - std::max(alo, c.a) > 1e-9;
      EXPECT_FALSE(spans && c.at > lo + 1e-9 && c.at < hi - 1e-9) << cutText(c);
    }
  }
}

}  // namespace
}  // namespace plankora

namespace plankora {
namespace {

using namespace fixture;

// True when the cut's line runs through the inside of some part (an L's notch is no part).
bool entersAPart(const PlanCut& c, const std::vector<Placement>& ps) {
  for (const Placement& p : ps)
    for (const Box& q : subRects(p)) {
      const double lo = c.v ? q.x : q.y, hi = c.v ? q.x + q.w : q.y + q.h;
      const double alo = c.v ? q.y : q.x, ahi = c.v ? q.y + q.h : q.x + q.w;
      if (std::min(ahi, c.b) - std::max(alo, c.a) > 1e-9 && c.at > lo + 1e-9 && c.at < hi - 1e-9) return true;
    }
  return false;
}


TEST(SawPlanProperty, GeneratedSlabsCutsNeverEnterAPart) {
  std::mt19937 rng(4101);
  int clashes = 0, unseparable = 0;
  for (int n = 0; n < 300; ++n) {
    const double k = n % 3 == 0 ? 0 : 0.5, t = n % 2 ? 1 : 0;
    const std::vector<Placement> ps = n % 2   ? rowLayout(rng, 330, 160, k, t)
                                      : n % 4 ? scatteredLayout(rng, 330, 160, t, 12)
                                              : notchLayout(rng, k);
    const SlabLayout L = layout(330, 160, ps);
    const SawPlan sp = stagePlan(L, k, t);
    // The optimizer's quick count agrees with the plan.
    EXPECT_EQ(stagesOf(L, k, t), sp.stages) << n;
    if (n % 2) {
      EXPECT_TRUE(sp.feasible || sp.kerfClash) << n;
    }
    clashes += sp.kerfClash;
    unseparable += !sp.feasible && !sp.kerfClash;
    if (sp.feasible) {
      for (const PlanCut& c : sp.cuts) EXPECT_FALSE(entersAPart(c, ps)) << n << ": " << cutText(c);
    }
    const SawPlan shown = cutPlan(L, k, t);
    if (shown.feasible && shown.order == "saw") {
      for (const PlanCut& c : shown.cuts) EXPECT_FALSE(entersAPart(c, ps)) << n << ": " << cutText(c);
    }
    if (!sp.feasible && !sp.kerfClash) {
      EXPECT_TRUE(shown.cuts.empty() || shown.feasible) << n;
    }
  }
  // The generator reaches every kind of slab.
  EXPECT_GT(clashes, 0);
  EXPECT_GT(unseparable, 0);
}

}  // namespace
}  // namespace plankora
