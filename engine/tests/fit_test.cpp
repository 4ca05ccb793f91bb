#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <vector>

#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/units.hpp"

using namespace plankora;

namespace {

FreeRect R(double x, double y, double w, double h) { return FreeRect{x, y, w, h, std::nullopt}; }

UnitRef part(double w, double h, bool turn = true, const char* shape = "rect", double nw = 0, double nh = 0) {
  UnitMember m;
  m.uid = "p#0";
  m.srcId = "p";
  m.w = w;
  m.h = h;
  m.shape = shape;
  m.notchW = nw;
  m.notchH = nh;
  return mkSingle(m, turn ? Switch::on() : Switch::off());
}

PackConfig cfg(PlacementRule pl = PlacementRule::BAF, SplitRule sr = SplitRule::SLAS, double kerf = 0.5) {
  PackConfig c;
  c.placement = pl;
  c.splitRule = sr;
  c.kerf = kerf;
  return c;
}

void expectRect(const FreeRect& r, double x, double y, double w, double h) {
  EXPECT_DOUBLE_EQ(r.x, x);
  EXPECT_DOUBLE_EQ(r.y, y);
  EXPECT_DOUBLE_EQ(r.w, w);
  EXPECT_DOUBLE_EQ(r.h, h);
}

void expectCut(const CutSegment& c, double x1, double y1, double x2, double y2) {
  EXPECT_DOUBLE_EQ(c.x1, x1);
  EXPECT_DOUBLE_EQ(c.y1, y1);
  EXPECT_DOUBLE_EQ(c.x2, x2);
  EXPECT_DOUBLE_EQ(c.y2, y2);
}

}  // namespace

TEST(BestRectFor, FirstOfEqualScoresWins) {
  // Same score in two rectangles: the earlier; better by no more than EPS does not replace it.
  auto u = part(50, 50, false);
  std::vector<FreeRect> free = {R(0, 0, 60, 60), R(100, 0, 60, 60 - 1e-11)};
  auto f = bestRectFor(*u, free, cfg(PlacementRule::BSSF), {});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rectIndex, 0u);
  // Equal scores in both orientations: unturned.
  auto t = part(40, 60);
  auto g = bestRectFor(*t, {R(0, 0, 100, 100)}, cfg(PlacementRule::BAF), {});
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->rot);
  // A turned orientation that scores better wins.
  auto h = bestRectFor(*t, {R(0, 0, 60, 40)}, cfg(), {});
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->rot);
  EXPECT_DOUBLE_EQ(h->w, 60);
  // Fits within EPS; nothing fits a smaller rectangle.
  EXPECT_TRUE(bestRectFor(*u, {R(0, 0, 50 - 1e-10, 50)}, cfg(), {}));
  EXPECT_FALSE(bestRectFor(*u, {R(0, 0, 49.99, 50)}, cfg(), {}));
}

TEST(BestRectFor, ScanOrderDecidesOnListsOfAnyLength) {
  // An exact fit unturned first, small rectangles, then an exact fit turned and one unturned:
  // of equal scores the unturned orientation wins over the earlier rectangle, and a search that
  // starts past a rectangle never returns it. Short and long lists alike.
  auto u = part(40, 60);
  for (const std::size_t n : {3u, 64u, 65u, 80u}) {
    std::vector<FreeRect> free = {R(0, 0, 40, 60)};
    for (std::size_t i = 1; i + 2 < n; ++i) free.push_back(R(0, 100 + 20.0 * i, i % 2 ? 10 : 70, i % 2 ? 70 : 10));
    free.push_back(R(100, 0, 60, 40));
    free.push_back(R(200, 0, 40, 60));
    std::optional<std::vector<PocketPair>> regions;
    struct Case {
      std::size_t from, want;
    };
    for (const Case c : {Case{0, 0}, Case{1, n - 1}, Case{n - 1, n - 1}}) {
      auto f = bestRectFor(*u, free, cfg(PlacementRule::BAF), {}, regions, c.from);
      ASSERT_TRUE(f) << n << " " << c.from;
      EXPECT_EQ(f->rectIndex, c.want) << n << " " << c.from;
      EXPECT_FALSE(f->rot) << n << " " << c.from;
    }
    // With only the turned fit left in reach, it is taken.
    free.pop_back();
    auto g = bestRectFor(*u, free, cfg(PlacementRule::BAF), {}, regions, 1);
    ASSERT_TRUE(g) << n;
    EXPECT_EQ(g->rectIndex, n - 2) << n;
    EXPECT_TRUE(g->rot) << n;
  }
}

TEST(BestRectFor, OnePassSizingMarksWhatTheSizeTestPasses) {
  // Sides at the tolerance's edge, NaN and infinite sides, on lists up to the one-pass limit: a
  // rectangle is marked for an orientation exactly when r.w + EPS >= w and r.h + EPS >= h.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const double sides[] = {40, 40 - EPS, 40 - 2 * EPS, 60, 60 - EPS, 10, 70, nan, inf, -inf, 0};
  auto u = part(40, 60);
  for (const std::size_t n : {1u, 7u, 63u, 64u})
    for (const std::size_t from : {std::size_t{0}, n / 2}) {
      std::vector<FreeRect> free;
      for (std::size_t i = 0; i < n; ++i)
        free.push_back(R(0, 100.0 * i, sides[i % std::size(sides)], sides[(i * 7 + 3) % std::size(sides)]));
      std::optional<std::vector<PocketPair>> regions;
      FitSizing sizing;
      bestRectFor(*u, free, cfg(PlacementRule::BAF), {}, regions, from, &sizing);
      ASSERT_TRUE(sizing.valid) << n;
      for (std::size_t o = 0; o < 2; ++o)
        for (std::size_t k = 0; from + k < n; ++k) {
          const FreeRect& r = free[from + k];
          const bool passes = r.w + EPS >= u->orients[o].w && r.h + EPS >= u->orients[o].h;
          EXPECT_EQ((sizing.fit[o] >> k) & 1, passes ? 1u : 0u) << n << " from " << from << " k " << k << " o " << o;
        }
    }
}

TEST(BestRectFor, DefectGuardPassesOverTheRectangle) {
  // Under plan "keep" the free space holds the defect; only the corner position is tried.
  auto u = part(50, 50, false);
  std::vector<FreeRect> free = {R(0, 0, 300, 160), R(0, 200, 60, 60)};
  std::vector<Defect> defects = {{10, 10, 5, 5}};
  auto f = bestRectFor(*u, free, cfg(), defects);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->rectIndex, 1u);
  EXPECT_FALSE(bestRectFor(*u, {free[0]}, cfg(), defects));
  EXPECT_TRUE(bestRectFor(*u, {free[0]}, cfg(), {}));
}

TEST(Commit, CutsFollowTheSplit) {
  struct Case {
    SplitRule rule;
    double w;
    std::vector<CutSegment> want;
  };
  const std::vector<Case> cases = {
      {SplitRule::SLAS, 60, {{60, 0, 60, 50}, {0, 40, 60, 40}}},
      {SplitRule::LLAS, 60, {{0, 40, 100, 40}, {60, 0, 60, 40}}},
      {SplitRule::SLAS, 99.7, {{0, 40, 100, 40}}},  // no remnant right, no cut right
  };
  for (const auto& c : cases) {
    std::vector<FreeRect> free = {R(0, 0, 100, 50)};
    auto u = part(c.w, 40, false);
    auto f = bestRectFor(*u, free, cfg(PlacementRule::BAF, c.rule), {});
    ASSERT_TRUE(f);
    std::vector<CutSegment> cuts;
    commit(free, {}, *f, cfg(PlacementRule::BAF, c.rule), &cuts);
    ASSERT_EQ(cuts.size(), c.want.size()) << c.w;
    for (std::size_t i = 0; i < cuts.size(); ++i)
      expectCut(cuts[i], c.want[i].x1, c.want[i].y1, c.want[i].x2, c.want[i].y2);
    for (const auto& r : free) EXPECT_FALSE(overlapsBox(r, R(0, 0, c.w + 0.5 - 1e-9, 40.5 - 1e-9)));
  }
}

TEST(NotchRect, PocketInsideTheNotch) {
  auto l = part(200, 100, true, "L", 80, 40);
  auto up = notchRect(Placement{l, 1, 1, 200, 100, false}, 0.5);
  ASSERT_TRUE(up);
  expectRect(*up, 121.5, 61.5, 79.5, 39.5);
  EXPECT_EQ(up->pk->o, 'R');
  auto turned = notchRect(Placement{l, 1, 1, 100, 200, true}, 0.5);
  ASSERT_TRUE(turned);
  expectRect(*turned, 1, 121.5, 39.5, 79.5);
  EXPECT_EQ(turned->pk->o, 'L');
  EXPECT_FALSE(notchRect(Placement{part(200, 100, true, "L", 0.5, 30), 1, 1, 200, 100, false}, 0.5));
  EXPECT_FALSE(notchRect(Placement{part(200, 100, true, "rect", 80, 40), 1, 1, 200, 100, false}, 0.5));
}

// Slab 330 x 160, trim 1, kerf 0.5: an L 200 x 100 with notch 80 x 40 at (1, 1), then a part
// 200 x 90 that fits no free rectangle goes into the pocket through the three-part region.
TEST(Pocket, ExtendedPocketTakesAPartThatFitsNowhereElse) {
  PoolSlab slab;
  slab.w = 330;
  slab.h = 160;
  const PackConfig c = cfg();
  auto free = initFree(slab, 1, DefectSplit::V, DefectPlan::split, 0.5);
  auto l = part(200, 100, true, "L", 80, 40);
  auto f = bestRectFor(*l, free, c, {});
  ASSERT_TRUE(f);
  ASSERT_FALSE(f->rot);
  Placement lp{l, f->rect.x, f->rect.y, f->w, f->h, f->rot};
  commit(free, {}, *f, c, nullptr);
  free.push_back(*notchRect(lp, 0.5));
  prune(free);
  ASSERT_EQ(free.size(), 3u);
  expectRect(free[0], 201.5, 1, 127.5, 158);
  expectRect(free[1], 1, 101.5, 200, 57.5);

  auto cands = pocketPairs(free, 0.5);
  ASSERT_EQ(cands.size(), 3u);
  expectRect(cands[0].rect, 121.5, 61.5, 207.5, 39.5);
  EXPECT_EQ(cands[0].parts, (std::vector<std::size_t>{2, 0}));
  expectRect(cands[1].rect, 121.5, 61.5, 79.5, 97.5);
  EXPECT_EQ(cands[1].parts, (std::vector<std::size_t>{2, 1}));
  expectRect(cands[2].rect, 121.5, 61.5, 207.5, 97.5);
  EXPECT_EQ(cands[2].parts, (std::vector<std::size_t>{2, 0, 1}));

  auto big = part(200, 90);
  PackConfig off = c;
  off.pocket = false;
  EXPECT_FALSE(bestRectFor(*big, free, off, {}));
  auto pf = bestRectFor(*big, free, c, {});
  ASSERT_TRUE(pf);
  EXPECT_TRUE(pf->isPocket());
  EXPECT_DOUBLE_EQ(pf->rect.x, 121.5);
  EXPECT_DOUBLE_EQ(pf->rect.y, 61.5);
  EXPECT_FALSE(pf->rot);

  std::vector<CutSegment> cuts;
  commit(free, {}, *pf, c, &cuts);
  ASSERT_EQ(cuts.size(), 2u);
  expectCut(cuts[0], 321.5, 61.5, 321.5, 151.5);
  expectCut(cuts[1], 121.5, 151.5, 321.5, 151.5);
  // Nothing free is left under the new part or the L's body.
  const FreeRect q = R(121.5, 61.5, 200, 90);
  const FreeRect top = R(1, 1, 200, 60), arm = R(1, 61, 120, 40);
  for (const auto& r : free) {
    EXPECT_FALSE(overlapsBox(r, q));
    EXPECT_FALSE(overlapsBox(r, top));
    EXPECT_FALSE(overlapsBox(r, arm));
  }
  EXPECT_TRUE(freeListInside(free, 1, 1, 329, 159));
}

// A unit with an ordinary place goes there, even when a pocket region would score better: the
// region right of the notch leaves 396.25 of a 200 x 39 part's area over, the strip below the L 3700.
TEST(Pocket, NeverCompetesWithAnOrdinaryFit) {
  FreeRect pocket = R(121.5, 61.5, 79.5, 39.5);
  pocket.pk = PocketTag{'R'};
  const std::vector<FreeRect> free = {R(201.5, 1, 127.5, 158), R(1, 101.5, 200, 57.5), pocket};
  const auto cands = pocketPairs(free, 0.5);
  ASSERT_FALSE(cands.empty());
  expectRect(cands[0].rect, 121.5, 61.5, 207.5, 39.5);
  auto f = bestRectFor(*part(200, 39, false), free, cfg(), {});
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->isPocket());
  EXPECT_EQ(f->rectIndex, 1u);
  EXPECT_DOUBLE_EQ(f->score, 3700);
}

TEST(Pocket, TurnedLOpensToTheLeft) {
  // A turned L's pocket joins a neighbour on its left.
  FreeRect p = R(100, 50, 40, 30);
  p.pk = PocketTag{'L'};
  std::vector<FreeRect> free = {R(10, 40, 89.5, 60), p};
  auto cands = pocketPairs(free, 0.5);
  ASSERT_FALSE(cands.empty());
  expectRect(cands[0].rect, 10, 50, 130, 30);
  // The same neighbour on the wrong side is no candidate for an "R" pocket.
  free[1].pk = PocketTag{'R'};
  EXPECT_TRUE(pocketPairs(free, 0.5).empty());
}

TEST(Carve, StripsAboveAndLeftThenSplit) {
  FreeRect r = R(0, 0, 100, 100);
  r.pk = PocketTag{'R'};
  auto out = carve(r, R(20, 30, 50, 40), 0.5, SplitRule::SLAS);
  ASSERT_EQ(out.size(), 4u);
  expectRect(out[0], 0, 0, 100, 29.5);
  expectRect(out[1], 0, 30, 19.5, 70);
  // dw = 30, dh = 30: vertical split under SLAS.
  expectRect(out[2], 70.5, 30, 29.5, 70);
  expectRect(out[3], 20, 70.5, 50, 29.5);
  for (const auto& f : out) EXPECT_EQ(f.pk->o, 'R');
  // A box that only touches the rectangle leaves it as it is, tag included.
  FreeRect t = R(0, 0, 10, 10);
  t.pk = PocketTag{'L'};
  auto same = carve(t, R(10, 0, 5, 5), 0.5, SplitRule::SLAS);
  ASSERT_EQ(same.size(), 1u);
  expectRect(same[0], 0, 0, 10, 10);
  EXPECT_EQ(same[0].pk->o, 'L');
}

TEST(PlacedArea, MembersLessNotches) {
  auto l = part(200, 100, true, "L", 80, 40);
  EXPECT_DOUBLE_EQ(placedArea(Placement{l, 0, 0, 200, 100, false}), 16800);
  EXPECT_DOUBLE_EQ(placedArea(Placement{l, 0, 0, 100, 200, true}), 16800);
  EXPECT_DOUBLE_EQ(placedArea(Placement{part(60, 60, true, "circle"), 0, 0, 60, 60, false}), 3600);
  PieceDef a, b;
  a.id = "a"; a.w = 100; a.h = 60; a.group = "g";
  b.id = "b"; b.w = 80; b.h = 60; b.group = "g";
  RunSettings st;
  st.kerf = 0.5;
  auto block = buildUnits({a, b}, st)[0];
  EXPECT_DOUBLE_EQ(placedArea(Placement{block, 0, 0, block->w, block->h, false}), 10800);
}

TEST(NotchGeom, AsPlacedAndClipped) {
  auto l = part(200, 100, true, "L", 80, 40);
  auto g = notchGeom(Placement{l, 0, 0, 100, 200, true});
  EXPECT_DOUBLE_EQ(g.nw, 40);
  EXPECT_DOUBLE_EQ(g.nh, 80);
  EXPECT_TRUE(g.left);
  auto wide = notchGeom(Placement{part(200, 100, true, "L", 300, 40), 0, 0, 200, 100, false});
  EXPECT_DOUBLE_EQ(wide.nw, 200);
  EXPECT_FALSE(wide.left);
}

// The region below a side region must run on from it: when the neighbour beside the pocket
// ends above the pocket's bottom, the space under that neighbour is not free for certain (a part
// may lie there), so no three-part region is offered.
TEST(Pocket, NoRegionOverSpaceThatIsNotFree) {
  FreeRect p = R(0, 0, 50, 50);
  p.pk = PocketTag{'R'};
  std::vector<FreeRect> free = {p, R(51, 0, 100, 20), R(0, 51, 200, 50)};
  auto cands = pocketPairs(free, 1);
  ASSERT_EQ(cands.size(), 2u);
  expectRect(cands[0].rect, 0, 0, 151, 20);   // beside
  expectRect(cands[1].rect, 0, 0, 50, 101);   // below
  for (const auto& c : cands) EXPECT_EQ(c.parts.size(), 2u);
}

// A part that sticks out of a notch across the kerf gap can end right at a neighbour's edge
// without overlapping it; the neighbour then gives way by a kerf, so nothing placed there
// later touches the part.
TEST(Pocket, NeighbourGivesWayByTheKerf) {
  FreeRect p = R(115.5, 22, 115.5, 12.5);
  p.pk = PocketTag{'R'};
  std::vector<FreeRect> free = {R(231.5, 1, 35.5, 50.5), R(78, 35, 153, 16.5), p};
  const PackConfig c = cfg(PlacementRule::BAF, SplitRule::LAS, 0.5);
  auto u = part(116, 20, false);
  auto f = bestRectFor(*u, free, c, {});
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->isPocket());
  const FreeRect q = R(f->rect.x, f->rect.y, f->w, f->h);
  EXPECT_DOUBLE_EQ(q.x + q.w, 231.5);  // ends at the neighbour's left edge
  commit(free, {}, *f, c, nullptr);
  bool rightKept = false;
  for (const auto& r : free) {
    const double gx = std::max(r.x - (q.x + q.w), q.x - (r.x + r.w));
    const double gy = std::max(r.y - (q.y + q.h), q.y - (r.y + r.h));
    EXPECT_GE(std::max(gx, gy), 0.5 - 1e-9) << r.x << "," << r.y << " " << r.w << "x" << r.h;
    if (r.x == 232 && r.y == 1 && r.w == 35 && r.h == 50.5) rightKept = true;
  }
  EXPECT_TRUE(rightKept) << "beside the part the neighbour gives way sideways, whole in height";
}
