/*
 * Tests the layout safety check on small slabs from the fixture. validateAll gives at most one
 * text per fault kind per slab, in the order over-defect, overlap, outside, as
 * ThreeOverlapsOneText and AllThreeFaults show. ovl decides overlap with a small tolerance, and
 * subRects splits an L into the rectangles of stone it covers.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "measures/safety.hpp"
#include "slab_fixture.hpp"

namespace plankora {
namespace {

using namespace fixture;

// Each text begins with the slab's position from 1; the cases below use these three for a part
// outside the slab, a part over a defect and two overlapping parts.
const std::string OUT = "لوح 1: قطعة خارج الحدود";
const std::string OVER = "لوح 1: قطعة فوق عيب";
const std::string OVERLAP = "لوح 1: تداخل بين قطعتين";

// One slab's placements and defects, with the issue texts validateAll must return for them, in
// order.
struct SafetyCase {
  const char* name;
  std::vector<Placement> ps;
  std::vector<Defect> defects;
  std::vector<std::string> issues;
};
// Test names and failures show the case by its name, not as bytes.
void PrintTo(const SafetyCase& c, std::ostream* os) { *os << c.name; }

class SafetyCases : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(SafetyCases, Issues) {
  const SafetyCase& c = GetParam();
  // Each case is a single 330 x 160 slab, so every expected text names slab 1.
  EXPECT_EQ(validateAll({layout(330, 160, c.ps, c.defects)}), c.issues);
}

// A 100 x 60 rect with one 10 x 10 hole reaching from 20 to 30 on both axes when placed at the
// origin; rectUnit makes a fresh unit each call, so setting the hole touches no other case.
UnitRef holed() {
  auto u = std::const_pointer_cast<Unit>(rectUnit(100, 60));
  HoleSpec h;
  h.shape = "rect";
  h.w = 10;
  h.h = 10;
  h.fromLeft = 20;
  h.fromBack = 20;
  u->members[0].holes = {h};
  return u;
}

// A part 1e-10 past the edge passes and one 1e-8 past is reported, so the edge tolerance lies
// between. A defect well inside the hole passes, but one 0.2 from the hole's edge counts as lying
// over stone.
INSTANTIATE_TEST_SUITE_P(
    Slab330x160, SafetyCases,
    ::testing::Values(
        SafetyCase{"Sound", {rectAt(1, 1, 100, 50), rectAt(101, 1, 100, 50)}, {}, {}},
        SafetyCase{"HairOutsideStillInside", {rectAt(-1e-10, 0, 100, 50)}, {}, {}},
        SafetyCase{"JustOutside", {rectAt(-1e-8, 0, 100, 50)}, {}, {OUT}},
        SafetyCase{"OverTheFarEdge", {rectAt(300, 0, 31, 50)}, {}, {OUT}},
        SafetyCase{"OnTheTrimBand", {rectAt(0, 0, 330, 10)}, {}, {}},
        SafetyCase{"ThreeOverlapsOneText",
                   {rectAt(0, 0, 100, 50), rectAt(99.5, 0, 100, 50), rectAt(199, 0, 100, 50),
                    rectAt(50, 10, 10, 10)},
                   {},
                   {OVERLAP}},
        SafetyCase{"PartInsideTheNotch",
                   {place(lUnit(200, 100, 80, 40), 0, 0), rectAt(125, 62, 70, 35)}, {}, {}},
        SafetyCase{"DefectInTheNotch", {place(lUnit(200, 100, 80, 40), 0, 0)}, {{150, 70, 10, 10}}, {}},
        SafetyCase{"DefectUnderTheLBody", {place(lUnit(200, 100, 80, 40), 0, 0)}, {{110, 70, 20, 10}}, {OVER}},
        // The corner of a round part's square is stone for this check.
        SafetyCase{"DefectUnderACircleCorner", {place(rectUnit(60, 60, "circle"), 0, 0)}, {{1, 1, 3, 3}}, {OVER}},
        SafetyCase{"DefectInsideAHole", {place(holed(), 0, 0)}, {{24, 24, 1, 1}}, {}},
        SafetyCase{"DefectTooCloseToTheHoleEdge", {place(holed(), 0, 0)}, {{20.2, 24, 1, 1}}, {OVER}},
        SafetyCase{"AllThreeFaults",
                   {rectAt(0, 0, 100, 50), rectAt(90, 0, 100, 50), rectAt(300, 100, 40, 40)},
                   {{10, 10, 5, 5}},
                   {OVER, OVERLAP, OUT}}),
    [](const auto& info) { return std::string(info.param.name); });

// The faulty first and third slabs are reported as slabs 1 and 3, the clean second adds nothing,
// and no slabs give no issues.
TEST(Safety, SlabsNamedByPositionInLayoutOrder) {
  const auto bad = [] { return layout(330, 160, {rectAt(0, 0, 100, 50), rectAt(50, 0, 100, 50)}); };
  const std::vector<std::string> issues =
      validateAll({bad(), layout(330, 160, {rectAt(0, 0, 10, 10)}), bad()});
  EXPECT_EQ(issues, (std::vector<std::string>{"لوح 1: تداخل بين قطعتين", "لوح 3: تداخل بين قطعتين"}));
  EXPECT_TRUE(validateAll({}).empty());
}

// Touching edges, or an overlap of 5e-10, count as no overlap; 2e-9 counts.
TEST(Safety, OverlapIsStrict) {
  struct Case { Box a, b; bool overlap; };
  for (const Case& c : {Case{{0, 0, 10, 10}, {10, 0, 10, 10}, false},
                       Case{{0, 0, 10, 10}, {10 - 2e-9, 0, 10, 10}, true},
                       Case{{0, 0, 10, 10}, {10 - 5e-10, 0, 10, 10}, false},
                       Case{{0, 0, 10, 10}, {2, 2, 1, 1}, true},
                       Case{{0, 0, 10, 10}, {0, 10, 10, 10}, false}})
    EXPECT_EQ(ovl(c.a, c.b), c.overlap) << c.b.x << "," << c.b.y;
}

TEST(Safety, SubRectsOfTurnedL) {
  // Turned L 200 x 100 with notch 80 x 40: box 100 x 200, notch 40 x 80 at the bottom-left.
  const std::vector<Box> r = subRects(place(lUnit(200, 100, 80, 40), 0, 0, true));
  // The first box is the full width above the notch (y 0 to 120), the second the strip beside the
  // notch.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ((std::vector<double>{r[0].x, r[0].y, r[0].w, r[0].h}), (std::vector<double>{0, 0, 100, 120}));
  EXPECT_EQ((std::vector<double>{r[1].x, r[1].y, r[1].w, r[1].h}), (std::vector<double>{40, 120, 60, 80}));
}

}  // namespace
}  // namespace plankora
