#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "units/freerects.hpp"
#include "units/holes.hpp"
#include "units/units.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::rectHole;

namespace {

HoleSpec circleHole(double d, double fromLeft, double fromBack) {
  HoleSpec s;
  s.shape = "circle";
  s.d = d;
  s.fromLeft = fromLeft;
  s.fromBack = fromBack;
  return s;
}

UnitRef holed(double w, double h, std::vector<HoleSpec> holes, bool turn = false) {
  UnitMember m;
  m.uid = "p#0";
  m.srcId = "p";
  m.w = w;
  m.h = h;
  m.holes = std::move(holes);
  return mkSingle(m, turn ? Switch::on() : Switch::off());
}

// An L 200 x 100 with its 80 x 40 notch at the bottom right and one hole 10 x 10 at (20, 20).
UnitRef holedL() {
  UnitMember m;
  m.uid = "l#0";
  m.srcId = "l";
  m.w = 200;
  m.h = 100;
  m.shape = "L";
  m.notchW = 80;
  m.notchH = 40;
  m.holes = {rectHole(10, 10, 20, 20)};
  return mkSingle(m, Switch::off());
}

PoolSlab slabWith(std::vector<Defect> defects, double w = 330, double h = 160) {
  PoolSlab s;
  s.w = w;
  s.h = h;
  s.defects = std::move(defects);
  return s;
}

PackConfig cfg(HoleAnchor anchor = HoleAnchor::center, double kerf = 0.5, double trim = 1) {
  PackConfig c;
  c.holeAnchor = anchor;
  c.kerf = kerf;
  c.trim = trim;
  return c;
}

template <class R>
void expectBox(const R& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.x, x);
  EXPECT_DOUBLE_EQ(r.y, y);
  EXPECT_DOUBLE_EQ(r.w, w);
  EXPECT_DOUBLE_EQ(r.h, h);
}

}  // namespace

TEST(HoleRects, PlacedAndTurned) {
  auto u = holed(100, 60, {rectHole(20, 30, 10, 5)});
  auto flat = holeRects(Placement{u, 1, 1, 100, 60, false});
  ASSERT_EQ(flat.size(), 1u);
  expectBox(flat[0], 11, 6, 20, 30);
  auto turned = holeRects(Placement{u, 1, 1, 60, 100, true});
  ASSERT_EQ(turned.size(), 1u);
  expectBox(turned[0], 26, 11, 30, 20);

  // Centred ignores fromLeft; holes outside the part or without size are left out.
  auto v = holed(100, 60, {rectHole(20, 10, 77, 0, true), rectHole(20, 10, 90, 0), rectHole(0, 10, 0, 0),
                           circleHole(10, 5, 5)});
  auto hs = holeRects(Placement{v, 0, 0, 100, 60, false});
  ASSERT_EQ(hs.size(), 2u);
  EXPECT_DOUBLE_EQ(hs[0].x, 40);
  EXPECT_TRUE(hs[1].circle);
  EXPECT_DOUBLE_EQ(hs[1].d, 10);

  // A block's holes are never read.
  PieceDef a, b;
  a.id = "a"; a.w = 100; a.h = 60; a.group = "g"; a.holes = {rectHole(20, 30, 10, 5)};
  b.id = "b"; b.w = 100; b.h = 60; b.group = "g";
  auto block = buildUnits({a, b}, RunSettings{})[0];
  EXPECT_TRUE(holeRects(Placement{block, 0, 0, block->w, block->h, false}).empty());
}

TEST(DefectInHole, MarginInsideTheTestBox) {
  // Circle of diameter 10 at (0, 0): inscribed square of side ~7.071, centred at (5, 5).
  std::vector<HoleRect> circle = {HoleRect{0, 0, 10, 10, true, 10}};
  EXPECT_TRUE(defectInHole({2, 2, 6, 6}, circle));
  EXPECT_FALSE(defectInHole({1.95, 1.95, 6.1, 6.1}, circle));
  std::vector<HoleRect> square = {HoleRect{0, 0, 10, 10, false, 0}};
  EXPECT_TRUE(defectInHole({0.5, 0.5, 9, 9}, square));
  EXPECT_FALSE(defectInHole({0.4, 0.5, 9, 9}, square));
  EXPECT_FALSE(defectInHole({0.5, 0.5, 9.1, 9}, square));  // wider than the box less two margins
  EXPECT_FALSE(defectInHole({0.5, 0.5, 1, 1}, {}));
}

TEST(BestOverDefect, AnchorsPlaceTheDefectInTheHole) {
  // Hole 10 x 10 at (20, 20) of a 60 x 40 part; defect 2 x 2 at (30, 6).
  // x range: max(1, 32 + 0.5 - 30) = 2.5 .. min(269, 30 - 0.5 - 20) = 9.5; y range: 1 .. 9.5 - 14 -> clipped.
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto slab = slabWith({{30, 24, 2, 2}});
  // y range: max(1, 26.5 - 30) = 1 .. min(119, 24 - 0.5 - 20) = 3.5
  auto center = bestOverDefect(*u, slab, {}, cfg(HoleAnchor::center));
  ASSERT_TRUE(center);
  EXPECT_TRUE(center->overDefect);
  EXPECT_DOUBLE_EQ(center->rect.x, 6);      // (2.5 + 9.5) / 2
  EXPECT_DOUBLE_EQ(center->rect.y, 2.25);   // (1 + 3.5) / 2
  auto flush = bestOverDefect(*u, slab, {}, cfg(HoleAnchor::flush));
  ASSERT_TRUE(flush);
  EXPECT_DOUBLE_EQ(flush->rect.x, 2.5);
  EXPECT_DOUBLE_EQ(flush->rect.y, 1);
  auto holes = holeRects(Placement{u, flush->rect.x, flush->rect.y, 60, 40, false});
  EXPECT_TRUE(defectInHole(slab.defects[0], holes));
}

// The part and defect above (x 2.5-9.5, y 1-3.5), with defects no hole holds barring places. The
// x values are tried outermost: the anchor's first, then the low end, the high end and, flush,
// the middle last. Centred, x 6 is barred at every y (on the right at y 2.25 and 3.5, on the left
// at y 1 and 2.25); x 2.5 is free at y 3.5, x 9.5 at y 1. Flush, both ends are barred.
TEST(BestOverDefect, CandidatesInOrder) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  const Defect d{30, 24, 2, 2};
  struct Case {
    const char* name;
    HoleAnchor anchor;
    std::vector<Defect> bars;
    double x, y;
  };
  for (const Case& c : {Case{"centred: the low end before the high end", HoleAnchor::center,
                             {{63, 41.5, 17, 2.5}, {0, 0.5, 8, 2}}, 2.5, 3.5},
                        Case{"flush: the middle last", HoleAnchor::flush, {{1, 10, 3, 20}, {67, 10, 3, 20}}, 6, 1}}) {
    std::vector<Defect> defects{d};
    defects.insert(defects.end(), c.bars.begin(), c.bars.end());
    const auto f = bestOverDefect(*u, slabWith(defects), {}, cfg(c.anchor));
    ASSERT_TRUE(f) << c.name;
    expectBox(f->rect, c.x, c.y, 60, 40);
  }
}

TEST(BestOverDefect, KeepsAKerfFromPlacedParts) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto slab = slabWith({{30, 24, 2, 2}});
  // A part that the centre candidate (6, 2.25) would touch: the next x candidate lies just
  // left of it, a kerf apart.
  auto c = cfg(HoleAnchor::center);
  auto blocker = holed(50, 50, {});
  std::vector<Placement> placed = {Placement{blocker, 66, 1, 50, 50, false}};
  auto f = bestOverDefect(*u, slab, placed, c);
  ASSERT_TRUE(f);
  EXPECT_DOUBLE_EQ(f->rect.x, 66 - 60 - 0.5);
  EXPECT_DOUBLE_EQ(f->rect.y, 2.25);
  // A second defect under the part but outside its hole bars every position over the first.
  auto two = slabWith({{30, 24, 2, 2}, {2, 2, 70, 2}});
  EXPECT_FALSE(bestOverDefect(*u, two, {}, c));
  // ... unless the hole covers it too.
  auto u2 = holed(60, 40, {rectHole(10, 10, 20, 20), rectHole(20, 10, 35, 0)});
  auto near = slabWith({{30, 24, 2, 2}, {43, 5, 2, 2}});
  auto g = bestOverDefect(*u2, near, {}, c);
  ASSERT_TRUE(g);
  auto hs = holeRects(Placement{u2, g->rect.x, g->rect.y, 60, 40, false});
  EXPECT_TRUE(defectInHole(near.defects[0], hs));
  EXPECT_TRUE(defectInHole(near.defects[1], hs));
}

// The defect at (45, 45) in the hole puts the L at (21, 21): its notch then spans x 141-221,
// y 81-121. A second defect there is no part of the stone; under a band it bars the place.
TEST(BestOverDefect, AnLsNotchMayHoldAnotherDefect) {
  struct Case {
    const char* name;
    Defect other;
    bool placed;
  };
  for (const Case& c : {Case{"in the notch", {170, 100, 5, 5}, true},
                        Case{"under the lower band", {100, 100, 5, 5}, false},
                        Case{"under the upper band", {170, 60, 5, 5}, false}}) {
    const auto f = bestOverDefect(*holedL(), slabWith({{45, 45, 2, 2}, c.other}), {}, cfg(HoleAnchor::center));
    ASSERT_EQ(f.has_value(), c.placed) << c.name;
    if (!f) continue;
    expectBox(f->rect, 21, 21, 200, 100);
    EXPECT_FALSE(f->rot);
  }
}

// Flush, the defect at (130, 40) takes the place (102.5, 12.5). The one at (100, 63) would take
// (72.5, 35.5), but the long defect at (75, 36), which no hole holds, bars that; its next place,
// (72.5, 42.5), scores the same 115: the place for the defect listed first stays.
TEST(BestOverDefect, OfEqualScoresTheFirstDefectsPlaceStays) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  const Defect a{130, 40, 2, 2}, b{100, 63, 2, 2}, bar{75, 36, 20, 5};
  struct Case {
    std::vector<Defect> defects;
    double x, y;
  };
  for (const Case& c : {Case{{a, b, bar}, 102.5, 12.5}, Case{{b, a, bar}, 72.5, 42.5}}) {
    const auto f = bestOverDefect(*u, slabWith(c.defects), {}, cfg(HoleAnchor::flush));
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->score, 115);
    expectBox(f->rect, c.x, c.y, 60, 40);
  }
}

TEST(BestOverDefect, ResumedSearchTriesThePositionsANewPartGives) {
  // Under the hole the part may stand at x 22.5 .. 29.5; defects too wide for the hole bar
  // x < 27 and x > 28.4, so neither the range's own candidates nor a far part's leave a
  // place. A part ending at x 27 gives 27.5, a kerf from it.
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto slab = slabWith({{50, 24, 2, 2}, {15, 10, 12, 2}, {88.4, 10, 12, 2}});
  auto c = cfg(HoleAnchor::center);
  auto part = holed(7, 10, {});
  std::vector<Placement> placed = {Placement{part, 200, 100, 7, 10, false}};
  ASSERT_FALSE(bestOverDefect(*u, slab, placed, c));
  placed.push_back(Placement{part, 20, 100, 7, 10, false});
  for (std::size_t failedWith : {0, 1}) {
    SCOPED_TRACE(failedWith);
    auto f = bestOverDefect(*u, slab, placed, c, nullptr, failedWith);
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->rect.x, 27.5);
    EXPECT_DOUBLE_EQ(f->rect.y, 2.25);
  }
}

// Alone, the defect at (30, 24) takes the place (6, 2.25) and the one at (130, 40) the place
// (106, 16). A part set over a defect leaves it no place; the anchor still counts as read when a
// hole could reach some defect, and not when none could.
TEST(BestOverDefect, ADefectUnderAPlacedPartHasNoPlace) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  const Defect a{30, 24, 2, 2}, b{130, 40, 2, 2};
  const Placement overA{holed(20, 20, {}), 25, 20, 20, 20, false};
  struct Case {
    const char* name;
    std::vector<Defect> defects;
    std::vector<Placement> placed;
    bool found;
    double x, y;
    bool anchorRead;
  };
  for (const Case& c : {Case{"the free defect's place", {a, b}, {overA}, true, 106, 16, true},
                        Case{"nothing free", {a}, {overA}, false, 0, 0, true},
                        Case{"nothing a hole could hold", {{20, 20, 20, 20}}, {overA}, false, 0, 0, false},
                        Case{"both free: the nearer", {a, b}, {}, true, 6, 2.25, true}}) {
    bool read = false;
    const auto f = bestOverDefect(*u, slabWith(c.defects), c.placed, cfg(HoleAnchor::center), &read);
    EXPECT_EQ(read, c.anchorRead) << c.name;
    ASSERT_EQ(f.has_value(), c.found) << c.name;
    if (f) expectBox(f->rect, c.x, c.y, 60, 40);
  }
}

// A search keeps what it worked out per key for the next packing of the same list: only on an
// equal slab under the same trim, and a search made while another is in use keeps its own.
TEST(OverDefectSearch, KeptWorkServesOnlyAnEqualSlab) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto plain = holed(60, 40, {});
  const std::vector<UnitRef> all{plain, u};
  const std::vector<int> keys{0, 1};
  const PackConfig c = cfg(HoleAnchor::center);
  PackConfig trimmed = c;
  trimmed.trim = 2;
  const PoolSlab a = slabWith({{30, 24, 2, 2}}), b = slabWith({{130, 40, 2, 2}});
  auto at = [&](const PoolSlab& s, const PackConfig& k) {
    OverDefectSearch search(s, k, &all, &keys);
    EXPECT_FALSE(search.best(*plain, 0, {}));
    return search.best(*u, 1, {});
  };
  struct Case {
    const char* name;
    const PoolSlab& slab;
    const PackConfig& cfg;
  };
  const std::vector<Case> cases = {Case{"a", a, c}, Case{"a again", a, c}, Case{"another defect", b, c},
                                   Case{"a", a, c}, Case{"a larger trim", a, trimmed}};
  std::vector<std::optional<FitChoice>> fresh;
  for (const Case& k : cases) fresh.push_back(bestOverDefect(*u, k.slab, {}, k.cfg));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto kept = at(cases[i].slab, cases[i].cfg);
    ASSERT_TRUE(kept && fresh[i]) << cases[i].name;
    expectBox(kept->rect, fresh[i]->rect.x, fresh[i]->rect.y, 60, 40);
  }
  // While one search is in use, another on another slab.
  OverDefectSearch outer(a, c, &all, &keys);
  const auto first = outer.best(*u, 1, {});
  {
    OverDefectSearch inner(b, c, &all, &keys);
    const auto f = inner.best(*u, 1, {});
    ASSERT_TRUE(f);
    expectBox(f->rect, 106, 16, 60, 40);
  }
  const auto again = outer.best(*u, 1, {});
  ASSERT_TRUE(first && again);
  expectBox(again->rect, first->rect.x, first->rect.y, 60, 40);
  expectBox(again->rect, 6, 2.25, 60, 40);
}

// A holed unit and a plain one, a list without a hole and one with, on a slab with one defect.
class OverDefectSearchLists : public ::testing::Test {
 protected:
  const UnitRef u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  const UnitRef plain = holed(60, 40, {});
  const std::vector<UnitRef> none{plain, plain}, some{plain, u};
  const std::vector<int> keys{0, 1};
  const PoolSlab a = slabWith({{30, 24, 2, 2}});
  const PackConfig c = cfg();
};

// Whether a list holds a hole is kept with the search's work for the list: it follows the list
// the work was last made for, and a search in use beside another answers for its own list.
TEST_F(OverDefectSearchLists, AnyHolesFollowsTheList) {
  struct Case {
    const char* name;
    const std::vector<UnitRef>* list;
    std::uint64_t serial;  // lists known alive and unchanged under it
    bool holes;
  };
  const Case cases[] = {
      {"plain", &none, 0, false},
      {"plain, work kept", &none, 0, false},
      {"holed", &some, 0, true},
      {"plain again", &none, 0, false},
      {"holed again", &some, 0, true},
      {"no list", nullptr, 0, true},
      {"plain under a serial", &none, 7, false},
      {"plain, known by it", &none, 7, false},
      {"holed under the same", &some, 7, true},
      {"plain under it again", &none, 7, false},
      {"plain without it", &none, 0, false},
      {"holed under another", &some, 8, true},
  };
  for (const Case& k : cases) {
    OverDefectSearch search(a, c, k.list, k.list ? &keys : nullptr, k.serial);
    EXPECT_EQ(search.anyHoles(), k.holes) << k.name;
  }
  OverDefectSearch outer(a, c, &none, &keys);
  EXPECT_FALSE(outer.anyHoles());
  {
    OverDefectSearch inner(a, c, &some, &keys);
    EXPECT_TRUE(inner.anyHoles());
    EXPECT_TRUE(inner.best(*u, 1, {}));
  }
  EXPECT_FALSE(outer.anyHoles());
}

// A search over a list without a holed unit keeps no work for it, yet answers as the search
// without a list does: nothing for the list's units, and a unit with a hole asked all the same
// has its place; the work kept for a holed list before it still serves that list after it.
TEST_F(OverDefectSearchLists, AListWithoutHolesAnswersAsTheSearchWithoutAList) {
  const auto fresh = bestOverDefect(*u, a, {}, c);
  ASSERT_TRUE(fresh);
  for (const std::uint64_t serial : {std::uint64_t{0}, std::uint64_t{9}}) {
    {
      OverDefectSearch holedFirst(a, c, &some, &keys, serial);
      ASSERT_TRUE(holedFirst.best(*u, 1, {}));
    }
    for (int round = 0; round < 2; ++round) {
      OverDefectSearch search(a, c, &none, &keys, serial);
      EXPECT_FALSE(search.anyHoles()) << serial;
      EXPECT_FALSE(search.best(*plain, 0, {})) << serial;
      const auto f = search.best(*u, 1, {});
      ASSERT_TRUE(f) << serial;
      expectBox(f->rect, fresh->rect.x, fresh->rect.y, 60, 40);
    }
    OverDefectSearch holedAgain(a, c, &some, &keys, serial);
    EXPECT_EQ(holedAgain.holedPositions(), (std::vector<std::uint32_t>{1})) << serial;
    const auto g = holedAgain.best(*u, 1, {});
    ASSERT_TRUE(g) << serial;
    expectBox(g->rect, fresh->rect.x, fresh->rect.y, 60, 40);
  }
}

// The positions the packer's walk over defects asks: every unit of a key that some holed unit
// has, whichever of them comes first, and none of the others.
TEST(OverDefectSearch, HoledPositionsAreThoseOfAHoledKey) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto plain = holed(60, 40, {});
  const PoolSlab a = slabWith({{30, 24, 2, 2}});
  const PackConfig c = cfg();
  struct Case {
    const char* name;
    std::vector<UnitRef> list;
    std::vector<int> keys;
    std::vector<std::uint32_t> holed;
  };
  const std::vector<Case> cases = {
      {"none holed", {plain, plain}, {0, 1}, {}},
      {"one holed key", {plain, u, plain, u}, {0, 1, 2, 1}, {1, 3}},
      {"a plain unit ahead of its key's holed one", {plain, plain, u}, {0, 1, 1}, {1, 2}},
      {"a holed unit last", {plain, plain, plain, u}, {0, 0, 1, 2}, {3}},
  };
  for (const Case& k : cases) {
    OverDefectSearch search(a, c, &k.list, &k.keys);
    EXPECT_EQ(search.holedPositions(), k.holed) << k.name;
    EXPECT_EQ(search.anyHoles(), !k.holed.empty()) << k.name;
  }
}

TEST(BestOverDefect, OnlyHoledSinglesOnDefectiveSlabs) {
  auto plain = holed(60, 40, {});
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  EXPECT_FALSE(bestOverDefect(*plain, slabWith({{30, 24, 2, 2}}), {}, cfg()));
  EXPECT_FALSE(bestOverDefect(*u, slabWith({}), {}, cfg()));
  EXPECT_FALSE(bestOverDefect(*u, slabWith({{2, 2, 20, 20}}), {}, cfg()));  // larger than the hole
}

TEST(BestOverDefect, ReverseScoresFromTheFarCorner) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  auto slab = slabWith({{30, 24, 2, 2}, {250, 100, 2, 2}});
  auto near = bestOverDefect(*u, slab, {}, cfg(HoleAnchor::flush));
  PackConfig rev = cfg(HoleAnchor::flush);
  rev.holesFirst = HolesFirst::rev;
  auto far = bestOverDefect(*u, slab, {}, rev);
  ASSERT_TRUE(near && far);
  EXPECT_LT(near->rect.x, 100);
  EXPECT_GT(far->rect.x, 100);
}

TEST(CarveOut, FreeSpaceKeepsAKerfFromThePart) {
  auto u = holed(60, 40, {rectHole(10, 10, 20, 20)});
  const Placement p{u, 100, 50, 60, 40, false};
  for (DefectSplit style : {DefectSplit::V, DefectSplit::H}) {
    std::vector<FreeRect> free = {FreeRect{1, 1, 328, 158, std::nullopt}};
    carveOut(free, p, 0.5, style);
    ASSERT_EQ(free.size(), 4u);
    for (const auto& r : free) {
      const double gx = std::max(p.x - (r.x + r.w), r.x - (p.x + p.w));
      const double gy = std::max(p.y - (r.y + r.h), r.y - (p.y + p.h));
      EXPECT_GE(std::max(gx, gy), 0.5 - 1e-9) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    // The remnants of one rectangle lie a kerf apart where they face each other.
    for (std::size_t i = 0; i < free.size(); ++i)
      for (std::size_t j = i + 1; j < free.size(); ++j) {
        const auto& a = free[i];
        const auto& b = free[j];
        const double gx = std::max(a.x - (b.x + b.w), b.x - (a.x + a.w));
        const double gy = std::max(a.y - (b.y + b.h), b.y - (a.y + a.h));
        EXPECT_GE(std::max(gx, gy), 0.5 - 1e-9) << i << " " << j;
      }
  }
  // Rectangles the grown part does not reach stay as they are, in their order.
  std::vector<FreeRect> apart = {FreeRect{200, 120, 50, 30, std::nullopt}, FreeRect{0, 0, 99.5, 10, std::nullopt}};
  carveOut(apart, p, 0.5, DefectSplit::V);
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_DOUBLE_EQ(apart[0].x, 200);
  EXPECT_DOUBLE_EQ(apart[1].w, 99.5);
}

// A part set over a defect is cut out of the free space the way the configuration's defect split
// says: V keeps full-height columns beside it, H full-width bands above and below.
TEST(CarveOut, FollowsTheDefectSplitStyle) {
  using R = std::array<double, 4>;
  struct Case {
    const char* name;
    DefectSplit style;
    std::vector<R> free;
  };
  const std::vector<Case> cases = {
      {"V", DefectSplit::V, {{0, 0, 39.5, 60}, {60.5, 0, 39.5, 60}, {40, 0, 20, 19.5}, {40, 40.5, 20, 19.5}}},
      {"H", DefectSplit::H, {{0, 0, 100, 19.5}, {0, 40.5, 100, 19.5}, {0, 20, 39.5, 20}, {60.5, 20, 39.5, 20}}},
  };
  for (const Case& c : cases) {
    std::vector<FreeRect> free = {FreeRect{0, 0, 100, 60, std::nullopt}};
    carveOut(free, Placement{holed(20, 20, {circleHole(10, 5, 5)}), 40, 20, 20, 20, false}, 0.5, c.style);
    std::vector<R> got;
    for (const FreeRect& f : free) got.push_back({f.x, f.y, f.w, f.h});
    EXPECT_EQ(got, c.free) << c.name;
  }
}
