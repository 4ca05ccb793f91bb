#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gen.hpp"
#include "units/freerects.hpp"

using namespace plankora;

namespace {

using Rects = std::vector<FreeRect>;

FreeRect R(double x, double y, double w, double h) { return FreeRect{x, y, w, h, std::nullopt}; }

void expectRects(const Rects& got, const Rects& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].x, want[i].x) << "rect " << i;
    EXPECT_DOUBLE_EQ(got[i].y, want[i].y) << "rect " << i;
    EXPECT_DOUBLE_EQ(got[i].w, want[i].w) << "rect " << i;
    EXPECT_DOUBLE_EQ(got[i].h, want[i].h) << "rect " << i;
  }
}

}  // namespace

TEST(SubtractDefect, BothStylesKeepAKerfBesideTheBox) {
  struct Case {
    const char* name;
    FreeRect r;
    Defect box;
    DefectSplit style;
    double kerf;
    Rects want;
  };
  const FreeRect r = R(0, 0, 100, 50);
  const std::vector<Case> cases = {
      {"V", r, {40, 10, 10, 10}, DefectSplit::V, 0.5,
       {R(0, 0, 40, 50), R(50, 0, 50, 50), R(40.5, 0, 9, 10), R(40.5, 20, 9, 30)}},
      {"H", r, {40, 10, 10, 10}, DefectSplit::H, 0.5,
       {R(0, 0, 100, 10), R(0, 20, 100, 30), R(0, 10.5, 40, 9), R(50, 10.5, 50, 9)}},
      {"H at top edge", r, {40, 0, 10, 10}, DefectSplit::H, 0.5,
       {R(0, 10, 100, 40), R(0, 0, 40, 9.5), R(50, 0, 50, 9.5)}},
      {"H without kerf", r, {40, 10, 10, 10}, DefectSplit::H, 0,
       {R(0, 0, 100, 10), R(0, 20, 100, 30), R(0, 10, 40, 10), R(50, 10, 50, 10)}},
      // Overlap height 0.8 is not more than two kerfs: no side pieces.
      {"H thin box", r, {40, 10, 10, 0.8}, DefectSplit::H, 0.5, {R(0, 0, 100, 10), R(0, 10.8, 100, 39.2)}},
      {"touching", r, {100, 0, 10, 10}, DefectSplit::V, 0.5, {r}},
      {"overlap within EPS", r, {100 - 1e-10, 0, 10, 10}, DefectSplit::H, 0.5, {r}},
      {"box covers all", r, {-5, -5, 200, 200}, DefectSplit::V, 0.5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRects(subtractDefect(c.r, c.box, c.style, c.kerf), c.want);
  }
}

TEST(InitFree, TrimmedBoxAndDefectPlans) {
  PoolSlab slab;
  slab.w = 330;
  slab.h = 160;
  expectRects(initFree(slab, 1, DefectSplit::V, DefectPlan::split, 0.5), {R(1, 1, 328, 158)});
  EXPECT_TRUE(initFree(slab, 80, DefectSplit::V, DefectPlan::split, 0.5).empty());
  EXPECT_TRUE(initFree(slab, 100, DefectSplit::V, DefectPlan::keep, 0.5).empty());

  slab.defects = {{100, 50, 10, 10}, {200, 0, 5, 200}};
  expectRects(initFree(slab, 1, DefectSplit::V, DefectPlan::keep, 0.5), {R(1, 1, 328, 158)});
  auto split = initFree(slab, 1, DefectSplit::V, DefectPlan::split, 0.5);
  for (const auto& r : split) {
    for (const auto& d : slab.defects) EXPECT_FALSE(overlapsBox(r, d));
    EXPECT_GT(r.w, EPS);
    EXPECT_GT(r.h, EPS);
  }
  EXPECT_TRUE(freeListInside(split, 1, 1, 329, 159));
  // A column of the slab's full height left of the first defect, then the pieces right of it.
  EXPECT_DOUBLE_EQ(split[0].w, 99);
  EXPECT_DOUBLE_EQ(split[0].h, 158);
}

TEST(HitsDefect, TouchingIsNoHit) {
  std::vector<Defect> ds = {{10, 10, 5, 5}};
  EXPECT_TRUE(hitsDefect(R(0, 0, 11, 11), ds));
  EXPECT_FALSE(hitsDefect(R(0, 0, 10, 20), ds));
  EXPECT_FALSE(hitsDefect(R(0, 0, 10 + 1e-10, 20), ds));
  EXPECT_FALSE(hitsDefect(R(0, 0, 100, 100), std::vector<Defect>{}));
}

TEST(Prune, ContainedGoesEarlierEqualStays) {
  FreeRect a = R(0, 0, 10, 10);
  a.pk = PocketTag{'R'};
  Rects list = {a, R(2, 2, 3, 3), R(0, 0, 10, 10), R(20, 0, 5, 5), R(20, 0, 5 + 1e-10, 5)};
  prune(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].pk.has_value());  // the earlier of two equal ones
  EXPECT_DOUBLE_EQ(list[1].x, 20);
}

TEST(Merge, JoinsWholeEdgesUnlessADefectIsInTheWay) {
  Rects side = {R(0, 0, 10, 5), R(50, 50, 1, 1), R(10, 0, 7, 5)};
  merge(side, {});
  expectRects(side, {R(50, 50, 1, 1), R(0, 0, 17, 5)});  // the union is appended

  Rects stacked = {R(0, 5, 10, 5), R(0, 0, 10, 5)};
  merge(stacked, {});
  expectRects(stacked, {R(0, 0, 10, 10)});

  Rects blocked = {R(0, 0, 10, 5), R(10, 0, 7, 5)};
  merge(blocked, {{9, 1, 2, 2}});
  EXPECT_EQ(blocked.size(), 2u);

  Rects ragged = {R(0, 0, 10, 5), R(10, 0, 7, 6)};  // heights differ
  merge(ragged, {});
  EXPECT_EQ(ragged.size(), 2u);

  // Chains join pass after pass; the result has no tag.
  Rects chain = {R(0, 0, 1, 1), R(1, 0, 1, 1), R(2, 0, 1, 1), R(3, 0, 1, 1)};
  chain[0].pk = PocketTag{'R'};
  merge(chain, {});
  expectRects(chain, {R(0, 0, 4, 1)});
  EXPECT_FALSE(chain[0].pk.has_value());
}

TEST(Merge, StopsAfterTheCap) {
  Rects many;
  for (int i = 0; i < 1000; ++i) many.push_back(R(i, 0, 1, 1));
  merge(many, {});
  EXPECT_EQ(many.size(), 1000u - MERGE_MAX_PASSES);
}

// The packer's one call for both must leave the list and its marks as the two calls in turn do,
// on lists where rectangles hold, equal, touch and join one another, some within the slack,
// with any marks already set and with a defect in the way of some joins; and so must the call
// told that the last one or two rectangles are new, whatever the marks.
namespace {

void expectSameListAndMarks(const Rects& one, const Rects& two, const std::string& ctx) {
  ASSERT_EQ(one.size(), two.size()) << ctx;
  for (std::size_t i = 0; i < one.size(); ++i) {
    const FreeRect &a = one[i], &b = two[i];
    EXPECT_TRUE(a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.pk.has_value() == b.pk.has_value() &&
                a.clean == b.clean)
        << ctx << ", rect " << i;
  }
}

void expectPruneAndMergeAsPruneThenMerge(const Rects& list, const std::vector<Defect>& defects, const std::string& ctx) {
  Rects one = list, two = list;
  pruneAndMerge(one, defects);
  prune(two, true);
  merge(two, defects, true);
  expectSameListAndMarks(one, two, ctx);
  for (std::size_t added = 0; added <= std::min<std::size_t>(2, list.size()); ++added) {
    Rects three = list;
    pruneAndMerge(three, defects, added);
    expectSameListAndMarks(three, two, ctx + ", " + std::to_string(added) + " new");
  }
}

}  // namespace

TEST(PruneAndMerge, TheSameListAndMarksAsPruneThenMerge) {
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    testgen::Rng r(seed);
    Rects list;
    const int n = 2 + r.below(11);
    for (int i = 0; i < n; ++i) {
      FreeRect f = R(r.below(6), r.below(6), 1 + r.below(4), 1 + r.below(4));
      if (r.below(5) == 0) f.w += 1e-10;
      if (r.below(8) == 0) f.pk = PocketTag{'R'};
      f.clean = static_cast<unsigned char>(r.below(4));
      list.push_back(f);
    }
    if (seed % 2 == 0) {
      // As a commit leaves it: all marked but the one or two rectangles of the split.
      const std::size_t fresh = std::min<std::size_t>(1 + seed / 2 % 2, list.size());
      for (std::size_t i = 0; i < list.size(); ++i)
        list[i].clean = i + fresh < list.size() ? FREE_PRUNED | FREE_MERGED : 0;
    }
    std::vector<Defect> defects;
    if (r.below(3) == 0) defects.push_back({static_cast<double>(r.below(8)), static_cast<double>(r.below(8)), 1, 1});
    expectPruneAndMergeAsPruneThenMerge(list, defects, "seed " + std::to_string(seed));
  }
}

// A new rectangle a hair from an old one, either side of the tolerances, near the origin and
// far from it: the pairs that join or hold one another are found as prune and merge find them.
TEST(PruneAndMerge, RectanglesAHairApartAsPruneThenMerge) {
  const double gaps[] = {0, 5e-10, -5e-10, 1e-9, -1e-9, 1.5e-9, -1.5e-9, 2e-9, -2e-9, 3e-9, -3e-9};
  const double origins[] = {0, 999990, 3e7};
  for (const double o : origins)
    for (const double g : gaps)
      for (int shape = 0; shape < 4; ++shape) {
        // Beside, below, inside by a hair, and the same size a hair across.
        FreeRect old = R(o + 10, o + 10, 5, 3), fresh;
        switch (shape) {
          case 0: fresh = R(o + 15 + g, o + 10, 4, 3 + g); break;
          case 1: fresh = R(o + 10 + g, o + 13 + g, 5, 2); break;
          case 2: fresh = R(o + 10 - g, o + 10 - g, 5 + g, 3 + 2 * g); break;
          default: fresh = R(o + 10 + g, o + 10 - g, 5, 3); break;
        }
        FreeRect far = R(o, o, 2, 2);
        old.clean = far.clean = FREE_PRUNED | FREE_MERGED;  // only the new one is unmarked
        const std::string ctx = "origin " + std::to_string(o) + ", gap " + std::to_string(g) + ", shape " +
                                std::to_string(shape);
        expectPruneAndMergeAsPruneThenMerge({far, old, fresh}, {}, ctx);
        expectPruneAndMergeAsPruneThenMerge({fresh, far, old}, {}, ctx + ", new first");
        // Both new, held against each other either way round.
        FreeRect again = old;
        again.clean = 0;
        expectPruneAndMergeAsPruneThenMerge({far, again, fresh}, {}, ctx + ", both new");
        expectPruneAndMergeAsPruneThenMerge({far, fresh, again}, {}, ctx + ", both new, turned");
      }
  // No free list holds a rectangle of negative size, but one held inside the new one still goes.
  FreeRect odd = R(10.5, 10.5, -1, 1);
  odd.clean = FREE_PRUNED | FREE_MERGED;
  expectPruneAndMergeAsPruneThenMerge({odd, R(10, 10, 5, 3)}, {}, "negative width");
}

TEST(ScoreRect, EachRule) {
  const FreeRect r = R(20, 30, 100, 50);
  EXPECT_DOUBLE_EQ(scoreRect(r, 60, 40, PlacementRule::BAF), 2600);
  EXPECT_DOUBLE_EQ(scoreRect(r, 60, 40, PlacementRule::BSSF), 10);
  EXPECT_DOUBLE_EQ(scoreRect(r, 60, 40, PlacementRule::BLSF), 40);
  EXPECT_DOUBLE_EQ(scoreRect(r, 60, 40, PlacementRule::BL), 30 * 100000 + 20);
}

TEST(SplitRect, DirectionAndRemnants) {
  const FreeRect r = R(0, 0, 100, 50);
  expectRects(splitRect(r, 60, 40, 0.5, SplitRule::SLAS), {R(60.5, 0, 39.5, 50), R(0, 40.5, 60, 9.5)});
  expectRects(splitRect(r, 60, 40, 0.5, SplitRule::LLAS), {R(60.5, 0, 39.5, 40), R(0, 40.5, 100, 9.5)});
  // A leftover no wider than the kerf is eaten by the cut.
  EXPECT_EQ(splitRect(r, 99.5, 40, 0.5, SplitRule::SLAS).size(), 1u);
  auto thin = splitRect(r, 99.4, 40, 0.5, SplitRule::FORCE_V);
  ASSERT_EQ(thin.size(), 2u);
  EXPECT_NEAR(thin[0].w, 0.1, 1e-12);

  struct Case {
    FreeRect r;
    double w, h;
    SplitRule rule;
    bool horizontal;
  };
  const std::vector<Case> cases = {
      {R(0, 0, 100, 100), 50, 50, SplitRule::SLAS, false},  // equal leftovers
      {R(0, 0, 100, 100), 50, 50, SplitRule::LLAS, true},
      {R(0, 0, 100, 100), 10, 10, SplitRule::LAS, true},  // square rectangle
      {R(0, 0, 100, 100), 10, 10, SplitRule::SAS, false},
      {R(0, 0, 100, 50), 60, 40, SplitRule::FORCE_H, true},
      {R(0, 0, 100, 50), 90, 10, SplitRule::FORCE_V, false},
      {R(0, 0, 100, 50), 60, 40, SplitRule::MINAS, false},  // 40*40 <= 60*10 is false
      {R(0, 0, 100, 50), 90, 10, SplitRule::MINAS, true},   // 10*10 <= 90*40
      {R(0, 0, 100, 100), 50, 50, SplitRule::MINAS, true},  // 50*50 <= 50*50: a tie splits horizontally
  };
  for (const auto& c : cases)
    EXPECT_EQ(splitsHorizontally(c.r, c.w, c.h, c.rule), c.horizontal)
        << nameOf(c.rule, SPLIT_NAMES) << " " << c.w << "x" << c.h;
}

// A defect narrower than the kerf is taken as one kerf across, so the
// free space on its two sides lies a kerf apart and no cut between two parts there takes stone.
TEST(SubtractDefect, ADefectNarrowerThanTheKerfKeepsTheSidesAKerfApart) {
  const FreeRect box{1, 1, 328, 158, std::nullopt};
  for (DefectSplit style : {DefectSplit::H, DefectSplit::V}) {
    const auto across = subtractDefect(box, Defect{100, 1, 0.2, 158}, style, 0.5);
    ASSERT_EQ(across.size(), 2u);
    EXPECT_DOUBLE_EQ(across[0].x + across[0].w, 99.85);
    EXPECT_DOUBLE_EQ(across[1].x, 100.35);
    const auto along = subtractDefect(box, Defect{1, 80, 328, 0}, style, 0.5);
    ASSERT_EQ(along.size(), 2u);
    EXPECT_DOUBLE_EQ(along[0].y + along[0].h, 79.75);
    EXPECT_DOUBLE_EQ(along[1].y, 80.25);
  }
}
