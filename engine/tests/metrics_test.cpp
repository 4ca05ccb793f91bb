/*
 * Checks the run figures that metricsOf derives from finished slab layouts: areas, usable offcuts
 * against dead waste, ratios, part perimeters and counts of sound and defective slabs. It also
 * checks the storable-offcut test, the cut totals, and the free-space sweeps that split a box
 * around placed parts. A sweep works either column-first or band-first, and freeAround keeps
 * whichever result has the larger biggest rectangle. Layouts come from the fixture helpers layout,
 * rectAt, place and lUnit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "measures/freespace.hpp"
#include "measures/metrics.hpp"
#include "units/freerects.hpp"
#include "slab_fixture.hpp"

namespace plankora {
namespace {

using namespace fixture;

// Only the two offcut minimums are set; every other setting keeps its default.
RunSettings minimums(double L, double W) {
  RunSettings st;
  st.minOffcutL = L;
  st.minOffcutW = W;
  return st;
}

TEST(Metrics, NoLayoutsIsAllZero) {
  const RunMetrics m = metricsOf({}, minimums(120, 60));
  for (double v : {m.sheets, m.cleanSheets, m.defSheets, m.used, m.total, m.usable, m.usableCount,
                   m.dead, m.perimeter, m.util, m.wasteRatio})
    EXPECT_EQ(v, 0);
  EXPECT_TRUE(m.offcuts.empty());
}

TEST(Metrics, OneSlabOffcutsAndWaste) {
  SlabLayout L = layout(330, 160, {rectAt(1, 1, 200, 60)});
  // Free rectangles 128 x 158 (20224) and 200 x 97.5 (19500) give usable 39724; dead is 52800 -
  // 12000 - 39724 = 1076.
  L.free = {{201.5, 1, 128, 158, {}}, {1, 61.5, 200, 97.5, {}}};
  const RunMetrics m = metricsOf({L}, minimums(120, 60));
  EXPECT_EQ(m.total, 52800);
  EXPECT_EQ(m.used, 12000);
  EXPECT_EQ(m.usable, 39724);
  EXPECT_EQ(m.usableCount, 2);
  EXPECT_EQ(m.dead, 1076);
  EXPECT_DOUBLE_EQ(m.util, 12000.0 / 52800);
  EXPECT_DOUBLE_EQ(m.wasteRatio, 1076.0 / 52800);
  // Perimeter of the single 200 x 60 part: 2 * (200 + 60).
  EXPECT_EQ(m.perimeter, 520);
  ASSERT_EQ(m.offcuts.size(), 2u);
  EXPECT_EQ(m.offcuts[1].sheet, "S");
  EXPECT_EQ(m.offcuts[1].w, 200);
  EXPECT_EQ(m.offcuts[1].h, 97.5);

  // A stricter width turns the 97.5 strip into dead waste.
  const RunMetrics strict = metricsOf({L}, minimums(120, 98));
  // Only the 128 x 158 piece is still storable; the 19500 strip joins the 1076 of dead waste,
  // giving 20576.
  EXPECT_EQ(strict.usable, 20224);
  EXPECT_EQ(strict.dead, 20576);
}

TEST(Metrics, DefectiveSlabsAndLParts) {
  SlabLayout sound = layout(330, 160, {place(lUnit(200, 100, 50, 40), 1, 1)});
  // A slab with a defect counts towards defSheets even when no part is placed on it.
  SlabLayout defective = layout(330, 160, {}, {Defect{10, 10, 5, 5}});
  const RunMetrics m = metricsOf({sound, defective}, minimums(120, 60));
  EXPECT_EQ(m.sheets, 2);
  EXPECT_EQ(m.defSheets, 1);
  EXPECT_EQ(m.cleanSheets, 1);
  EXPECT_EQ(m.used, 18000);  // the notch is no stone
  // An L's outline has the same perimeter as its 200 x 100 bounding box.
  EXPECT_EQ(m.perimeter, 600);
  EXPECT_EQ(m.total, 2 * 52800);
}

TEST(OffcutTest, EachMinimumLessEps) {
  struct Case { double w, h, minL, minW; bool storable; };
  // A shortfall of 1e-10 is tolerated but 1e-8 is not, and either side may meet the length
  // minimum. NaN minimums pass a 10 x 10 piece, yet a 60 minimum beside a NaN one still rejects a
  // 59 side.
  for (const Case c : {Case{120 - 1e-10, 60, 120, 60, true}, Case{120, 60 - 1e-10, 120, 60, true},
                       Case{120 - 1e-8, 60, 120, 60, false}, Case{120, 60 - 1e-8, 120, 60, false},
                       Case{60, 150, 120, 60, true}, Case{150, 60, 120, 60, true},
                       Case{198.99999999999997, 70, 199, 60, true},
                       Case{10, 10, NAN, NAN, true}, Case{100, 59, NAN, 60, false}})
    EXPECT_EQ(isStorableOffcut(c.w, c.h, c.minL, c.minW), c.storable)
        << c.w << " x " << c.h << " against " << c.minL << " / " << c.minW;
}

TEST(RealCuts, CountAndLength) {
  SlabLayout L = layout(330, 160, {});
  EXPECT_EQ(realCuts(L).count, 0);
  L.cuts = {{0, 10, 100, 10}, {50, 0, 50, 40}, {100, 60, 20, 60}};
  const CutSegmentTotals t = realCuts(L);
  EXPECT_EQ(t.count, 3);
  // The segment (100, 60)-(20, 60) adds 80, so a reversed segment still counts its full length.
  EXPECT_EQ(t.length, 100 + 40 + 80);
}

// Flattens rectangles to plain vectors so EXPECT_EQ can compare whole lists.
std::vector<std::vector<double>> rects(const std::vector<FreeRect>& rs) {
  std::vector<std::vector<double>> out;
  for (const FreeRect& r : rs) out.push_back({r.x, r.y, r.w, r.h});
  return out;
}

TEST(FreeSpace, BothSweepsAndTheChoice) {
  const std::vector<Placement> one{rectAt(0, 0, 100, 50)};
  const Box box{0, 0, 300, 100};
  using R = std::vector<std::vector<double>>;
  // With false, a full-height strip right of the part comes first, then the piece under the part
  // out to that strip.
  EXPECT_EQ(rects(freeAroundOne(box, one, 0.5, false)), (R{{100.5, 0, 199.5, 100}, {0, 50.5, 100.5, 49.5}}));
  // With true, a full-width band under the part comes first, then the strip beside the part.
  EXPECT_EQ(rects(freeAroundOne(box, one, 0.5, true)), (R{{0, 50.5, 300, 49.5}, {100.5, 0, 199.5, 50.5}}));
  // The first split wins because its 199.5 x 100 (19950) beats the band's 300 x 49.5 (14850).
  EXPECT_EQ(rects(freeAround(box, one, 0.5)), rects(freeAroundOne(box, one, 0.5, false)));

  // Standing the same slab upright, the columns-first sweep leaves the larger piece.
  const Box tall{0, 0, 100, 300};
  const std::vector<Placement> upright{rectAt(0, 0, 50, 100)};
  // Upright, the full-width band of 100 x 199.5 (19950) beats the strip's 49.5 x 300 (14850).
  EXPECT_EQ(rects(freeAround(tall, upright, 0.5)), (R{{0, 100.5, 100, 199.5}, {50.5, 0, 49.5, 100.5}}));
  EXPECT_EQ(largestFreeArea(tall, upright, 0.5), 100 * 199.5);
}

// Of two sweeps whose largest rectangles are equal, or whose columns-first one is larger by no
// more than 1e-6, the rows-first sweep is kept.
TEST(FreeSpace, RowsFirstOnATie) {
  using R = std::vector<std::vector<double>>;
  struct Case {
    const char* name;
    Box box;
    Placement part;
    R rows;
  };
  // In the second case the rows split keeps 0.9999 x 1.0001 = 0.99999999, while the other split
  // keeps 1 x 1 = 1.
  for (const Case& c : {Case{"equal", {0, 0, 100, 100}, rectAt(0, 0, 50, 50), {{50, 0, 50, 100}, {0, 50, 50, 50}}},
                        Case{"columns larger by 1e-8", {0, 0, 1, 1.0001}, rectAt(0, 0, 0.0001, 0.0001),
                             {{0.0001, 0, 0.9999, 1.0001}, {0, 0.0001, 0.0001, 1}}}}) {
    ASSERT_EQ(rects(freeAroundOne(c.box, {c.part}, 0, false)), c.rows) << c.name;
    ASSERT_NE(rects(freeAroundOne(c.box, {c.part}, 0, true)), c.rows) << c.name;
    EXPECT_EQ(rects(freeAround(c.box, {c.part}, 0)), c.rows) << c.name;
    EXPECT_EQ(largestFreeArea(c.box, {c.part}, 0), largestArea(freeAround(c.box, {c.part}, 0))) << c.name;
  }
}

// The largest free area alone is the largest rectangle of the free list, whichever sweep wins,
// on slabs of a few parts in rows of random widths and heights, with and without a kerf.
TEST(FreeSpace, LargestAreaAloneIsTheListsLargest) {
  // A fixed seed keeps all 200 layouts repeatable.
  std::mt19937 rng(41);
  std::uniform_real_distribution<double> u(0, 1);
  const Box box{1, 1, 328, 158};
  for (int n = 0; n < 200; ++n) {
    const bool upright = n % 2 == 1;
    const Box b = upright ? Box{1, 1, 158, 328} : box;
    std::vector<Placement> ps;
    double y = b.y;
    // Rows stop before coming within 10 of the box's far edge, so each part starts with room to
    // spare.
    for (int row = 0; row < 1 + n % 4 && y < b.y + b.h - 10; ++row) {
      const double h = 10 + u(rng) * 40;
      double x = b.x;
      for (int col = 0; col < 1 + n % 5 && x < b.x + b.w - 10; ++col) {
        const double w = 10 + u(rng) * 60;
        // Parts are clipped to the box, and heights vary between half and all of the row height.
        ps.push_back(rectAt(x, y, std::min(w, b.x + b.w - x), std::min(h * (0.5 + u(rng) / 2), b.y + b.h - y)));
        // Gaps between parts cycle through 0, 0.5 and 1 as n goes through its remainders by 3.
        x += w + (n % 3) * 0.5;
      }
      y += h + 0.5;
    }
    // Every third layout is run without a kerf.
    const double k = n % 3 == 0 ? 0 : 0.5;
    EXPECT_EQ(largestFreeArea(b, ps, k), largestArea(freeAround(b, ps, k))) << "layout " << n;
  }
}

TEST(FreeSpace, EdgeCases) {
  using R = std::vector<std::vector<double>>;
  EXPECT_EQ(rects(freeAround(Box{1, 1, 328, 158}, {}, 0.5)), (R{{1, 1, 328, 158}}));
  // The grown box reaches beyond the box on two sides and adds no line outside it.
  const auto fr = freeAround(Box{1, 1, 328, 158}, {rectAt(1, 1, 100, 50)}, 0.5);
  for (const FreeRect& r : fr) {
    EXPECT_GE(r.x, 1);
    EXPECT_GE(r.y, 1);
    EXPECT_LE(r.x + r.w, 329 + 1e-9);
    EXPECT_LE(r.y + r.h, 159 + 1e-9);
    EXPECT_FALSE(r.pk.has_value());
  }
  // The right strip runs from 101.5 to 329 (227.5 wide), and the lower piece runs from 51.5 to 159
  // (107.5 high).
  EXPECT_EQ(rects(fr), (R{{101.5, 1, 227.5, 158}, {1, 51.5, 100.5, 107.5}}));
  // Sizes are rounded to 4 decimals.
  const auto odd = freeAround(Box{0, 0, 10, 10}, {rectAt(0, 0, 10, 3.333333)}, 0);
  ASSERT_EQ(odd.size(), 1u);
  // 10 - 3.333333 = 6.666667, which rounds to 6.6667.
  EXPECT_EQ(odd[0].h, 6.6667);
}

}  // namespace
}  // namespace plankora
