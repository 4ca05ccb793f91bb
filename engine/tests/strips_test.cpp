#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gen.hpp"
#include "measures/freespace.hpp"
#include "optimizer/packsheet.hpp"
#include "optimizer/strips.hpp"
#include "sawplan/stageplan.hpp"
#include "units/units.hpp"

using namespace plankora;

namespace {

PoolSlab slab(double w, double h, std::vector<Defect> defects = {}) {
  PoolSlab s;
  s.id = "S#1";
  s.w = w;
  s.h = h;
  s.defects = std::move(defects);
  return s;
}

UnitRef unit(std::string id, double w, double h, bool turns = true) {
  UnitMember m;
  m.uid = id + "#0";
  m.srcId = id;
  m.w = w;
  m.h = h;
  return mkSingle(m, turns ? Switch::on() : Switch::off());
}

PackConfig cfg(double kerf, double trim) {
  PackConfig c;
  c.kerf = kerf;
  c.trim = trim;
  return c;
}

std::vector<std::string> ids(const std::vector<UnitRef>& us) {
  std::vector<std::string> out;
  for (const UnitRef& u : us) out.push_back(u->typeKey);
  return out;
}

// A slab laid out by the packer with the given units.
SlabLayout laid(const PoolSlab& s, std::vector<UnitRef> units, const PackConfig& c) {
  SheetPack pk = packSheet(s, units, c);
  return SlabLayout{std::make_shared<PoolSlab>(s), pk.placements, pk.free, pk.cuts, c};
}

}  // namespace

TEST(SortRules, OrderWithAreaTieBreakAndStability) {
  // a: 100x10 (area 1000, max 100, peri 110); b: 50x40 (2000, 50, 90); c: 40x50 (2000, 50, 90);
  // d: 20x100 (2000, 100, 120); e: 50x40 again, after b.
  const std::vector<UnitRef> us = {unit("a", 100, 10), unit("b", 50, 40), unit("c", 40, 50), unit("d", 20, 100),
                                   unit("e", 50, 40)};
  struct Case {
    SortRule rule;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {SortRule::areaDesc, {"b", "c", "d", "e", "a"}},
      {SortRule::maxSideDesc, {"d", "a", "b", "c", "e"}},  // d before a: equal max side, larger area
      {SortRule::widthDesc, {"a", "b", "e", "c", "d"}},
      {SortRule::heightDesc, {"d", "c", "b", "e", "a"}},
      {SortRule::periDesc, {"d", "a", "b", "c", "e"}},
  };
  for (const Case& c : cases) {
    auto v = us;
    sortUnits(v, c.rule);
    EXPECT_EQ(ids(v), c.order) << SORT_NAMES[static_cast<int>(c.rule)];
  }
}

TEST(PackStrips, StripsAlongTheLength) {
  const PoolSlab s = slab(330, 160);
  // The first unit opens a strip 60 deep (turned it would be 200 deep, more than 158).
  const SheetPack pk = packStrips(s, {unit("a", 200, 60), unit("b", 120, 60), unit("c", 300, 40)}, cfg(0.5, 1), Strips::x);
  ASSERT_EQ(pk.placements.size(), 3u);
  EXPECT_EQ(pk.placements[0].y, 1);
  EXPECT_EQ(pk.placements[0].h, 60);
  EXPECT_EQ(pk.placements[1].x, 201.5);  // same strip, a kerf further along
  EXPECT_EQ(pk.placements[1].y, 1);
  EXPECT_EQ(pk.placements[2].y, 61.5);  // the next strip
  EXPECT_LE(stagesOf(s, pk.placements, 0.5, 1), 3);
  EXPECT_EQ(pk.cuts.size(), planSegs(stagePlan(s, pk.placements, 0.5, 1)).size());
}

// The walk over the list and the index of side minima pick the same units in the same order;
// the index serves one list's packings one after another, so each must leave it as it was.
TEST(PackStrips, TheSideIndexFindsWhatTheWalkFinds) {
  const PoolSlab s = slab(330, 160);
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    testgen::Rng r(seed);
    std::vector<UnitRef> units;
    const int n = 5 + r.below(60);
    for (int i = 0; i < n; ++i)
      units.push_back(unit("u" + std::to_string(i), r.len(10, 200), r.len(8, 120), r.below(3) != 0));
    SideIndex index;
    index.build(units);
    for (Strips along : {Strips::x, Strips::y, Strips::x}) {
      const SheetPack walk = packStrips(s, units, cfg(0.5, 1), along);
      const SheetPack indexed = packStrips(s, units, cfg(0.5, 1), along, index);
      ASSERT_EQ(indexed.placements.size(), walk.placements.size()) << "seed " << seed;
      for (size_t i = 0; i < walk.placements.size(); ++i) {
        const Placement &a = walk.placements[i], &b = indexed.placements[i];
        EXPECT_TRUE(a.unit == b.unit && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.rot == b.rot)
            << "seed " << seed << ", placement " << i;
      }
    }
  }
}

TEST(PackStrips, DeepestOrientationAndNothingTooLong) {
  const PoolSlab s = slab(330, 160);
  const SheetPack pk = packStrips(s, {unit("long", 400, 20), unit("a", 100, 50)}, cfg(0.5, 1), Strips::x);
  ASSERT_EQ(pk.placements.size(), 1u);
  EXPECT_TRUE(pk.placements[0].rot) << "run 50, depth 100 beats run 100, depth 50";
  EXPECT_EQ(pk.placements[0].w, 50);
  EXPECT_EQ(pk.placements[0].h, 100);
}

TEST(Eliminate, EmptiesTheLightSlabWhenEverythingFits) {
  const PackConfig c = cfg(0.5, 1);
  const PoolSlab s = slab(330, 160);
  const std::vector<SlabLayout> two = {laid(s, {unit("a", 150, 100)}, c), laid(s, {unit("b", 100, 50)}, c)};
  const auto out = eliminate(two, c, true, 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].placements.size(), 2u);
  EXPECT_EQ(two[0].placements.size(), 1u) << "the input stays untouched";
  EXPECT_EQ(two[1].placements.size(), 1u);

  const std::vector<SlabLayout> one = {laid(s, {unit("a", 150, 100)}, c)};
  EXPECT_EQ(eliminate(one, c, true, 0).size(), 1u);
}

TEST(Eliminate, PartialFitAndProtectedDefectiveSlabs) {
  const PackConfig c = cfg(0.5, 1);
  const PoolSlab s = slab(330, 160);
  const PoolSlab d = slab(330, 160, {{300, 150, 2, 2}});
  // The lighter slab's two parts: one would fit under the other slab's part, the other not. A
  // slab is emptied whole or not at all, so nothing moves.
  const std::vector<SlabLayout> full = {laid(s, {unit("a", 300, 100, false)}, c),
                                        laid(s, {unit("b", 200, 50, false), unit("c", 200, 50, false)}, c)};
  std::vector<SlabLayout> receiver = {cloneL(full[0])};
  ASSERT_TRUE(placeInto({unit("b", 200, 50, false)}, receiver, c).empty()) << "b alone fits beside a";
  const auto kept = eliminate(full, c, false, 0);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].placements.size(), 1u);
  EXPECT_EQ(kept[1].placements.size(), 2u);

  // A light defective slab is not emptied while protected; it may still receive.
  const std::vector<SlabLayout> mixed = {laid(s, {unit("a", 150, 100)}, c), laid(d, {unit("b", 40, 40)}, c)};
  const auto prot = eliminate(mixed, c, true, 0);
  ASSERT_EQ(prot.size(), 1u);
  EXPECT_FALSE(prot[0].sheet->defects.empty()) << "the sound slab went into the defective one";
  EXPECT_EQ(eliminate(mixed, c, false, 0)[0].sheet->defects.size(), 0u) << "unprotected, the lighter slab empties";
}

// The lightest slab's largest unit is looked for in the other slabs before anything moves; a
// slab that takes it by a hair, only turned, or only in a narrow tall rectangle beside wide
// short ones, still receives it, and a defect in the way keeps it out.
TEST(Eliminate, TheLargestUnitFindsEveryReceiver) {
  const PackConfig c = cfg(0, 0);
  struct Receiver {
    double w, h;  // its one part, unturned, at the slab's corner
    std::vector<Defect> defects;
  };
  struct Case {
    const char* name;
    std::vector<Receiver> receivers;
    double w, h;
    bool turns;
    size_t slabs;  // left after elimination
  };
  const Case cases[] = {
      {"exact fit", {{120, 100, {}}}, 80, 100, false, 1},
      {"within the tolerance", {{120, 100, {}}}, 80 + 0.5e-9, 100, false, 1},
      {"just over", {{120, 100, {}}}, 80 + 4e-9, 100, false, 2},
      {"only turned", {{120, 100, {}}}, 100, 80, true, 1},
      {"may not turn", {{120, 100, {}}}, 100, 80, false, 2},
      {"a defect in the way", {{120, 100, {{150, 40, 2, 2}}}}, 80, 100, false, 2},
      {"narrow and tall beside wide and short", {{200, 60, {}}, {120, 100, {}}}, 70, 90, false, 2},
  };
  for (const Case& k : cases) {
    std::vector<SlabLayout> ls;
    for (const Receiver& r : k.receivers)
      ls.push_back(laid(slab(200, 100, r.defects), {unit("r" + std::to_string(ls.size()), r.w, r.h, false)}, c));
    ls.push_back(laid(slab(200, 100), {unit("donor", k.w, k.h, k.turns)}, c));
    const auto out = eliminate(ls, c, true, 0);
    EXPECT_EQ(out.size(), k.slabs) << k.name;
    size_t placed = 0;
    for (const SlabLayout& L : out) placed += L.placements.size();
    EXPECT_EQ(placed, ls.size()) << k.name << ": no unit is lost";
  }
}

TEST(Eliminate, StageLimitBindsTheReceivers) {
  const PackConfig c = cfg(0, 0);
  const PoolSlab s = slab(200, 100);
  const SlabLayout receiver = laid(s, {unit("a", 100, 50, false), unit("b", 100, 50, false)}, c);
  const SlabLayout donor = laid(s, {unit("u", 50, 50, false)}, c);
  ASSERT_EQ(stagesOf(s, receiver.placements, 0, 0), 1);
  const auto free = eliminate({receiver, donor}, c, false, 0);
  ASSERT_EQ(free.size(), 1u);
  ASSERT_EQ(stagesOf(s, free[0].placements, 0, 0), 2) << "the receiver needs one stage more";
  EXPECT_EQ(eliminate({receiver, donor}, c, false, 1).size(), 2u) << "limit 1: the donor stays";
  EXPECT_EQ(eliminate({receiver, donor}, c, false, 2).size(), 1u);
}

TEST(PlaceInto, TiesGoToTheEarlierLayout) {
  const PackConfig c = cfg(0.5, 1);
  const PoolSlab s = slab(330, 160);
  std::vector<SlabLayout> ls = {laid(s, {unit("a", 100, 100)}, c), laid(s, {unit("b", 100, 100)}, c)};
  const auto left = placeInto({unit("x", 50, 50), unit("huge", 500, 500)}, ls, c);
  EXPECT_EQ(ids(left), std::vector<std::string>{"huge"});
  EXPECT_EQ(ls[0].placements.size(), 2u);
  EXPECT_EQ(ls[1].placements.size(), 1u);
}

// The strip left under a 328 x 100 part takes the 300 x 50 unit or the 50 x 50 one, not both:
// the larger goes first, whatever order the units come in.
TEST(PlaceInto, LargerUnitsFirst) {
  const PackConfig c = cfg(0.5, 1);
  std::vector<SlabLayout> ls = {laid(slab(330, 160), {unit("a", 328, 100)}, c)};
  const auto left = placeInto({unit("small", 50, 50), unit("big", 300, 50)}, ls, c);
  EXPECT_EQ(ids(left), std::vector<std::string>{"small"});
  ASSERT_EQ(ls[0].placements.size(), 2u);
  EXPECT_EQ(ls[0].placements[1].unit->typeKey, "big");
}

// A strip slab's free list (from freeAround) holds rectangles that
// touch; parts placed into two of them stay a kerf apart, and every free rectangle left keeps a
// kerf from every part.
TEST(PlaceInto, PartsInTouchingFreeRectanglesStayAKerfApart) {
  const double k = 1;
  PackConfig c = cfg(k, 0);
  const PoolSlab s = slab(330, 160);
  SlabLayout L = laid(s, {unit("a", 100, 100)}, c);
  L.free = freeAround(Box{0, 0, 330, 160}, L.placements, k);
  ASSERT_GE(L.free.size(), 2u);
  std::vector<UnitRef> fill;
  for (const FreeRect& f : L.free) fill.push_back(unit("f" + std::to_string(fill.size()), f.w, f.h, false));
  std::vector<SlabLayout> ls = {L};
  placeInto(fill, ls, c);
  const SlabLayout& out = ls[0];
  ASSERT_GE(out.placements.size(), 2u);
  auto gap = [](const auto& a, const auto& b) {
    return std::max({b.x - (a.x + a.w), a.x - (b.x + b.w), b.y - (a.y + a.h), a.y - (b.y + b.h)});
  };
  for (size_t i = 0; i < out.placements.size(); ++i) {
    for (size_t j = i + 1; j < out.placements.size(); ++j)
      EXPECT_GE(gap(out.placements[i], out.placements[j]), k - 1e-9) << i << " and " << j;
    for (const FreeRect& f : out.free) EXPECT_GE(gap(out.placements[i], f), k - 1e-9) << "free rectangle by part " << i;
  }
  EXPECT_TRUE(std::isfinite(stagesOf(out, k, 0)));
}
