#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <set>

#include "gen.hpp"
#include "measures/safety.hpp"
#include "optimizer/packsheet.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/units.hpp"

#include "records.hpp"

using namespace plankora;
using plankora::testing::row;
using plankora::testing::type;

namespace {

PoolSlab slab(double w, double h, std::vector<Defect> defects = {}) {
  PoolSlab s;
  s.id = "S#1";
  s.typeId = "S";
  s.w = w;
  s.h = h;
  s.defects = std::move(defects);
  return s;
}

RunSettings rotating(double kerf = 0.5) {
  RunSettings st;
  st.kerf = kerf;
  return st;
}

PackConfig cfg(double kerf, double trim) {
  PackConfig c;
  c.kerf = kerf;
  c.trim = trim;
  return c;
}

struct Seg {
  double x1, y1, x2, y2;
  bool operator==(const Seg&) const = default;
};
std::vector<Seg> segs(const std::vector<CutSegment>& cs) {
  std::vector<Seg> out;
  for (const CutSegment& c : cs) out.push_back({c.x1, c.y1, c.x2, c.y2});
  return out;
}
std::ostream& operator<<(std::ostream& o, const Seg& s) {
  return o << "(" << s.x1 << "," << s.y1 << ")-(" << s.x2 << "," << s.y2 << ")";
}

// A part row with one square hole of the given side, centred along its length.
PieceDef holedRow(std::string id, double w, double h, double side, double fromBack, double qty = 1) {
  PieceDef p = row(std::move(id), w, h, qty);
  p.holes = {plankora::testing::rectHole(side, side, 0, fromBack, true)};
  return p;
}

const std::vector<Seg> kTrims = {{1, 0, 1, 160}, {329, 0, 329, 160}, {0, 1, 330, 1}, {0, 159, 330, 159}};

}  // namespace

TEST(PackSheet, OnePartWithTrimCutsAndRemnants) {
  auto units = buildUnits({row("a", 200, 100)}, rotating());
  const SheetPack pk = packSheet(slab(330, 160), units, cfg(0.5, 1));
  ASSERT_EQ(pk.placements.size(), 1u);
  EXPECT_TRUE(units.empty());
  EXPECT_EQ(pk.placements[0].x, 1);
  EXPECT_EQ(pk.placements[0].y, 1);
  EXPECT_FALSE(pk.placements[0].rot);
  std::vector<Seg> want = kTrims;
  want.push_back({201, 1, 201, 159});
  want.push_back({1, 101, 201, 101});
  EXPECT_EQ(segs(pk.cuts), want);
  ASSERT_EQ(pk.free.size(), 2u);
  EXPECT_EQ((std::vector<double>{pk.free[0].x, pk.free[0].y, pk.free[0].w, pk.free[0].h}),
            (std::vector<double>{201.5, 1, 127.5, 158}));
  EXPECT_EQ((std::vector<double>{pk.free[1].x, pk.free[1].y, pk.free[1].w, pk.free[1].h}),
            (std::vector<double>{1, 101.5, 200, 57.5}));
}

TEST(PackSheet, LPartRecordsNotchCutsAndPocket) {
  PieceDef L = row("L", 200, 100);
  L.shape = "L";
  L.notchW = 80;
  L.notchH = 40;
  auto units = buildUnits({L}, rotating());
  const SheetPack pk = packSheet(slab(330, 160), units, cfg(0.5, 1));
  ASSERT_EQ(pk.cuts.size(), 8u);
  EXPECT_EQ(segs({pk.cuts[6], pk.cuts[7]}), (std::vector<Seg>{{121, 61, 121, 101}, {121, 61, 201, 61}}));
  const FreeRect& last = pk.free.back();
  ASSERT_TRUE(last.pk);
  EXPECT_EQ(last.pk->o, 'R');
  EXPECT_EQ((std::vector<double>{last.x, last.y, last.w, last.h}), (std::vector<double>{121.5, 61.5, 79.5, 39.5}));
}

TEST(PackSheet, TrimCutsOnly) {
  struct Case {
    const char* name;
    double trim;
    std::vector<PieceDef> rows;
    size_t cuts;
  };
  const std::vector<Case> cases = {
      {"no units: just the trims", 1, {}, 4},
      {"trim 0: no trim cuts", 0, {}, 0},
      {"trimmed box without area", 80, {row("a", 10, 10)}, 4},
  };
  for (const Case& c : cases) {
    auto units = buildUnits(c.rows, rotating());
    const SheetPack pk = packSheet(slab(330, 160), units, cfg(0.5, c.trim));
    EXPECT_TRUE(pk.placements.empty()) << c.name;
    EXPECT_EQ(pk.cuts.size(), c.cuts) << c.name;
    EXPECT_EQ(units.size(), c.rows.size()) << c.name;
  }
}

TEST(PackSheet, UnitThatFitsNowhereStaysWhileLaterOnesArePlaced) {
  auto units = buildUnits({row("big", 400, 50), row("a", 100, 50, 2)}, RunSettings{});
  const SheetPack pk = packSheet(slab(330, 160), units, cfg(0.5, 1));
  EXPECT_EQ(pk.placements.size(), 2u);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]->typeKey, "big");
}

TEST(PackSheet, StopsAtThePlacementCap) {
  auto units = buildUnits({row("a", 1, 1, PACK_MAX_STEPS + 5)}, RunSettings{});
  const SheetPack pk = packSheet(slab(400, 400), units, cfg(0, 0));
  EXPECT_EQ(pk.placements.size(), static_cast<size_t>(PACK_MAX_STEPS));
  EXPECT_EQ(units.size(), 5u);
}

TEST(PackSheet, HolesFirstPutsAHoledPartOverTheDefectBeforeOrdinaryOnes) {
  const PieceDef holed = holedRow("h", 60, 60, 20, 20);
  const PoolSlab s = slab(330, 160, {{150, 70, 4, 4}});
  for (HolesFirst hf : {HolesFirst::off, HolesFirst::on}) {
    auto units = buildUnits({row("plain", 100, 60), holed}, rotating());
    PackConfig c = cfg(0.5, 1);
    c.holesFirst = hf;
    const SheetPack pk = packSheet(s, units, c);
    ASSERT_EQ(pk.placements.size(), 2u);
    const bool firstOver = pk.placements[0].unit->typeKey == "h";
    EXPECT_EQ(firstOver, hf == HolesFirst::on) << "holesFirst " << static_cast<int>(hf);
    const Placement& h = pk.placements[0].unit->typeKey == "h" ? pk.placements[0] : pk.placements[1];
    if (hf == HolesFirst::on) {
      EXPECT_TRUE(overlapsBox(h, s.defects[0])) << "the holed part lies over the defect";
      ASSERT_GE(pk.cuts.size(), 8u);
      const double x = h.x, y = h.y, r = h.x + h.w, b = h.y + h.h;
      EXPECT_EQ(segs({pk.cuts[4], pk.cuts[5], pk.cuts[6], pk.cuts[7]}),
                (std::vector<Seg>{{r, y, r, b}, {x, b, r, b}, {x, y, x, b}, {x, y, r, y}}))
          << "after the trims, the four cuts around the part over the defect";
    }
    EXPECT_TRUE(validateAll({SlabLayout{std::make_shared<PoolSlab>(s), pk.placements, pk.free, pk.cuts, c}}).empty());
  }
}

// Without holes first, a holed part that fits nowhere else goes over the defect only after every
// ordinary placement: the 20 x 20 part first, at the corner, then the holed one with the defect
// in the middle of its hole's range (x 36.5-43.5, y 6.5-13.5).
TEST(PackSheet, AHoledPartThatFitsNowhereElseGoesOverTheDefectLast) {
  const PieceDef holed = holedRow("h", 120, 100, 10, 45);
  const PoolSlab s = slab(200, 120, {{99, 59, 2, 2}});
  auto units = buildUnits({holed, row("plain", 20, 20)}, rotating());
  const SheetPack pk = packSheet(s, units, cfg(0.5, 1));
  EXPECT_TRUE(units.empty());
  ASSERT_EQ(pk.placements.size(), 2u);
  std::vector<std::vector<double>> got;
  for (const Placement& p : pk.placements) got.push_back({p.x, p.y, p.w, p.h});
  EXPECT_EQ(got, (std::vector<std::vector<double>>{{1, 1, 20, 20}, {40, 10, 120, 100}}));
  EXPECT_EQ(pk.placements[1].unit->typeKey, "h");
  EXPECT_EQ(segs({pk.cuts.end() - 4, pk.cuts.end()}),
            (std::vector<Seg>{{160, 10, 160, 110}, {40, 110, 160, 110}, {40, 10, 40, 110}, {40, 10, 160, 10}}));
}

// Holes first holds while any defect lies under no part: with two defects both holed parts go
// over them before the plain part is placed.
TEST(PackSheet, HolesFirstHoldsUntilEveryDefectIsCovered) {
  const PieceDef holed = holedRow("h", 60, 60, 20, 20, 2);
  const PoolSlab s = slab(330, 160, {{60, 70, 4, 4}, {250, 70, 4, 4}});
  auto units = buildUnits({row("plain", 100, 60), holed}, rotating());
  PackConfig c = cfg(0.5, 1);
  c.holesFirst = HolesFirst::on;
  const SheetPack pk = packSheet(s, units, c);
  ASSERT_EQ(pk.placements.size(), 3u);
  std::vector<std::string> order;
  for (const Placement& p : pk.placements) order.push_back(p.unit->typeKey);
  EXPECT_EQ(order, (std::vector<std::string>{"h", "h", "plain"}));
  EXPECT_TRUE(overlapsBox(pk.placements[0], s.defects[0]));
  EXPECT_TRUE(overlapsBox(pk.placements[1], s.defects[1]));
}

TEST(PackSheet, PocketFitTakesTheStagePlansCuts) {
  PieceDef L = row("L", 200, 100);
  L.shape = "L";
  L.notchW = 80;
  L.notchH = 40;
  // 200 x 90 fits no free rectangle after the L, only the pocket with both neighbours.
  auto units = buildUnits({L, row("b", 200, 90)}, RunSettings{});
  const PoolSlab s = slab(330, 160);
  const SheetPack pk = packSheet(s, units, cfg(0.5, 1));
  ASSERT_EQ(pk.placements.size(), 2u);
  EXPECT_EQ(pk.placements[1].x, 121.5);
  EXPECT_EQ(pk.placements[1].y, 61.5);
  EXPECT_EQ(segs(pk.cuts), segs(planSegs(stagePlan(s, pk.placements, 0.5, 1))));
}

// Generated slabs: every packing is sound, keeps its free space inside the trimmed slab and off
// the parts, and accounts for every unit.
TEST(PackSheet, PropertiesOnGeneratedSlabs) {
  testgen::Rng r(20240611);
  for (int n = 0; n < 300; ++n) {
    const double kerf = r.below(3) * 0.5, trim = r.below(3);
    const double W = r.len(120, 340), H = r.len(80, 170);
    RunSettings st = rotating(kerf);
    if (r.below(4) == 0) st.allowRotation = Switch::absent();
    auto units = buildUnits(testgen::pieces(r, 1 + r.below(12), W * 0.6, H * 0.7), st);
    const PoolSlab s = slab(W, H, testgen::defects(r, W, H, r.below(4)));
    const PackConfig c = testgen::config(r, kerf, trim);
    const std::vector<UnitRef> before = units;
    const SheetPack pk = packSheet(s, units, c);
    const SlabLayout L{std::make_shared<PoolSlab>(s), pk.placements, pk.free, pk.cuts, c};
    const std::string ctx = "case " + std::to_string(n);

    EXPECT_EQ(validateAll({L}), std::vector<std::string>{}) << ctx;
    for (const FreeRect& f : pk.free) {
      EXPECT_GE(f.x, trim - 1e-9) << ctx;
      EXPECT_GE(f.y, trim - 1e-9) << ctx;
      EXPECT_LE(f.x + f.w, W - trim + 1e-9) << ctx;
      EXPECT_LE(f.y + f.h, H - trim + 1e-9) << ctx;
      for (const Placement& p : pk.placements)
        for (const Box& b : subRects(p)) EXPECT_FALSE(overlapsBox(f, b)) << ctx << " free space over a part";
    }
    std::multiset<const Unit*> seen;
    for (const Placement& p : pk.placements) seen.insert(p.unit.get());
    for (const UnitRef& u : units) seen.insert(u.get());
    std::multiset<const Unit*> all;
    for (const UnitRef& u : before) all.insert(u.get());
    EXPECT_EQ(seen, all) << ctx << " each unit placed or returned exactly once";
    // The units left keep their order.
    std::vector<const Unit*> leftOrder, expect;
    for (const UnitRef& u : units) leftOrder.push_back(u.get());
    for (const UnitRef& u : before)
      if (std::find(leftOrder.begin(), leftOrder.end(), u.get()) != leftOrder.end()) expect.push_back(u.get());
    EXPECT_EQ(leftOrder, expect) << ctx;

    // The non-consuming packer lays out the same slab, leaves its list alone and flags the units taken.
    std::vector<int> types(before.size());
    std::map<std::string, int> keyIndex;
    for (size_t i = 0; i < before.size(); ++i)
      types[i] = keyIndex.emplace(before[i]->typeKey, static_cast<int>(keyIndex.size())).first->second;
    const std::vector<UnitRef> list = before;
    std::vector<char> taken;
    const SheetPack again = packSheetOf(s, list, types, c, &taken);
    EXPECT_EQ(list, before) << ctx;
    ASSERT_EQ(again.placements.size(), pk.placements.size()) << ctx;
    for (size_t i = 0; i < pk.placements.size(); ++i) {
      const Placement &a = again.placements[i], &b = pk.placements[i];
      EXPECT_TRUE(a.unit == b.unit && a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h && a.rot == b.rot)
          << ctx << " placement " << i;
    }
    EXPECT_EQ(segs(again.cuts), segs(pk.cuts)) << ctx;
    ASSERT_EQ(taken.size(), before.size()) << ctx;
    std::multiset<const Unit*> flagged, placedUnits;
    for (size_t i = 0; i < before.size(); ++i)
      if (taken[i]) flagged.insert(before[i].get());
    for (const Placement& p : pk.placements) placedUnits.insert(p.unit.get());
    EXPECT_EQ(flagged, placedUnits) << ctx;

    // Pocket regions shared across units of one free list choose as a fresh search would.
    std::optional<std::vector<PocketPair>> regions;
    for (const UnitRef& u : before) {
      const auto shared = bestRectFor(*u, pk.free, c, s.defects, regions);
      const auto fresh = bestRectFor(*u, pk.free, c, s.defects);
      ASSERT_EQ(shared.has_value(), fresh.has_value()) << ctx;
      if (!fresh) continue;
      EXPECT_TRUE(shared->rect.x == fresh->rect.x && shared->rect.y == fresh->rect.y && shared->w == fresh->w &&
                  shared->h == fresh->h && shared->rot == fresh->rot && shared->parts == fresh->parts &&
                  shared->rectIndex == fresh->rectIndex)
          << ctx;
    }
  }
}

TEST(PackSheet, OddSlabsNeitherCrashNorOverlap) {
  struct Case {
    const char* name;
    PoolSlab slab;
  };
  const std::vector<Case> cases = {
      {"a defect outside the slab", slab(330, 160, {{400, 200, 10, 10}, {-50, -50, 20, 20}})},
      {"a defect of negative size", slab(330, 160, {{100, 50, -10, -10}})},
      {"a defect covering the whole slab", slab(330, 160, {{0, 0, 330, 160}})},
      {"a slab of size 0", slab(0, 0)},
      {"a slab of negative size", slab(-330, 160)},
  };
  for (const Case& c : cases) {
    for (DefectPlan plan : {DefectPlan::split, DefectPlan::keep}) {
      auto units = buildUnits({row("a", 100, 50, 3), row("b", 40, 40, 2)}, rotating());
      PackConfig k = cfg(0.5, 1);
      k.defectPlan = plan;
      const SheetPack pk = packSheet(c.slab, units, k);
      const SlabLayout L{std::make_shared<PoolSlab>(c.slab), pk.placements, pk.free, pk.cuts, k};
      EXPECT_EQ(validateAll({L}), std::vector<std::string>{}) << c.name;
      EXPECT_EQ(pk.placements.size() + units.size(), 5u) << c.name;
    }
  }
}

namespace {
// The gap between two boxes: along the axis on which they lie apart (negative when they overlap).
double gapOf(const Placement& a, const Placement& b) {
  return std::max({b.x - (a.x + a.w), a.x - (b.x + b.w), b.y - (a.y + a.h), a.y - (b.y + b.h)});
}
}  // namespace

// The parts on the two sides of a defect 0.2 wide stay a kerf of 0.5
// apart, in either defect split; before, they sat at x 1-100 and 100.2 and the cut took 0.3.
TEST(PackSheet, PartsBesideADefectNarrowerThanTheKerfStayAKerfApart) {
  const PoolSlab s = slab(330, 160, {{100, 1, 0.2, 158}});
  for (DefectSplit style : {DefectSplit::H, DefectSplit::V}) {
    PackConfig c = cfg(0.5, 1);
    c.defectSplit = style;
    std::vector<UnitRef> units = buildUnits({row("a", 228.8, 100), row("b", 99, 100)}, rotating());
    const SheetPack pk = packSheet(s, units, c);
    for (size_t i = 0; i < pk.placements.size(); ++i)
      for (size_t j = i + 1; j < pk.placements.size(); ++j)
        EXPECT_GE(gapOf(pk.placements[i], pk.placements[j]), 0.5 - 1e-9) << "split " << static_cast<int>(style);
  }
}

// An L whose notch holds the defect is placed; its bands are tested,
// not its box, and the notch gets its cuts.
TEST(PackSheet, AnLWhoseNotchHoldsADefectIsPlaced) {
  const PoolSlab s = slab(330, 160, {{150, 80, 5, 5}});
  PackConfig c = cfg(0.5, 1);
  c.defectPlan = DefectPlan::keep;
  PieceDef l = row("L", 200, 100);
  l.shape = "L";
  l.notchW = 80;
  l.notchH = 40;
  std::vector<UnitRef> units = buildUnits({l}, rotating());
  const SheetPack pk = packSheet(s, units, c);
  ASSERT_EQ(pk.placements.size(), 1u);
  EXPECT_TRUE(units.empty());
  const Placement& p = pk.placements[0];
  EXPECT_EQ((std::vector<double>{p.x, p.y, p.w, p.h}), (std::vector<double>{1, 1, 200, 100}));
  EXPECT_TRUE(validateAll({SlabLayout{std::make_shared<PoolSlab>(s), pk.placements, pk.free, pk.cuts, c}}).empty());
  const std::vector<Seg> cs = segs(pk.cuts);
  EXPECT_NE(std::find(cs.begin(), cs.end(), Seg{121, 61, 121, 101}), cs.end()) << "the notch's vertical cut";
  // A defect under a band still keeps the L off that place.
  const PoolSlab under = slab(330, 160, {{50, 50, 5, 5}});
  std::vector<UnitRef> again = buildUnits({l}, rotating());
  const SheetPack pk2 = packSheet(under, again, c);
  for (const Placement& q : pk2.placements) EXPECT_FALSE(q.x == 1 && q.y == 1 && !q.rot);
}

// Units under one typeKey that differ in size are no copies of each
// other; the 50 x 50 one fits and is placed though the 400 x 150 one fits nowhere.
TEST(PackSheet, UnitsOfOneTypeKeyButOtherSizesAreTriedEach) {
  const PoolSlab s = slab(330, 160);
  std::vector<UnitRef> units = buildUnits({row("x", 400, 150)}, rotating());
  std::vector<UnitRef> small = buildUnits({row("x", 50, 50)}, rotating());
  units.push_back(small[0]);
  const SheetPack pk = packSheet(s, units, cfg(0.5, 1));
  ASSERT_EQ(pk.placements.size(), 1u);
  EXPECT_EQ(pk.placements[0].w, 50);
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(units[0]->w, 400);
}

// A long run of units no free space can hold stands between the first part and the one that
// fits: the packer must still come to that one, by the same tests as a unit at the front.
TEST(PackSheet, ALongRunOfUnitsThatFitNowhereIsPassedOverToTheOneThatFits) {
  PieceDef L = row("L", 200, 100);
  L.shape = "L";
  L.notchW = 80;
  L.notchH = 40;
  PieceDef upright = row("upright", 25, 150);
  upright.orient = "h";
  PieceDef lying = row("lying", 150, 25);
  lying.orient = "h";
  PieceDef pocketOnly = row("b", 200, 90);
  pocketOnly.orient = "h";
  struct Case {
    const char* name;
    PieceDef first;
    PieceDef last;
    double x, y, w, h;
    bool rot;
  };
  // After the first part a 30-wide strip is left (or, after the L, space for a 200 x 90 only
  // in its pocket with both neighbours); 140 x 140 fits neither.
  const std::vector<Case> cases = {
      {"fits turned only", row("a", 300, 160), row("b", 150, 25), 300, 0, 25, 150, true},
      {"may not turn and fits as it stands", row("a", 300, 160), upright, 300, 0, 25, 150, false},
      {"fits only in the pocket", L, row("b", 200, 90), 121.5, 61.5, 200, 90, false},
      {"may not turn and fits only in the pocket", L, pocketOnly, 121.5, 61.5, 200, 90, false},
  };
  for (const Case& c : cases) {
    std::vector<PieceDef> rows = {c.first, row("square", 140, 140, 40)};
    // The same sides, but it may not turn: it stays.
    if (c.last.id == upright.id) rows.push_back(lying);
    rows.push_back(c.last);
    auto units = buildUnits(rows, RunSettings{});
    const double kerf = c.first.shape == "L" ? 0.5 : 0, trim = c.first.shape == "L" ? 1 : 0;
    const SheetPack pk = packSheet(slab(330, 160), units, cfg(kerf, trim));
    ASSERT_EQ(pk.placements.size(), 2u) << c.name;
    const Placement& p = pk.placements[1];
    EXPECT_EQ(p.unit->typeKey, c.last.id) << c.name;
    EXPECT_EQ((std::vector<double>{p.x, p.y, p.w, p.h}), (std::vector<double>{c.x, c.y, c.w, c.h})) << c.name;
    EXPECT_EQ(p.rot, c.rot) << c.name;
    EXPECT_EQ(units.size(), rows.size() == 4 ? 41u : 40u) << c.name;
  }
}

// Past the first units the walk looks for the next unit by its sides, over groups of units
// whose smallest sides together would fit though no one of them does (a thin long one beside a
// wide short one): it must come out at the first unit that fits, wherever that stands, and
// again when the same list is packed once more after a packing that placed that unit.
TEST(PackSheet, TheWalkComesToTheFirstUnitThatFitsBehindUnitsThatFitOnlyTogether) {
  for (const int misfits : {33, 40, 47, 63}) {
    // After the first part a 30 x 160 strip is left.
    std::vector<PieceDef> rows = {row("first", 300, 160)};
    for (int i = 0; i < misfits; ++i)
      rows.push_back(i % 2 ? row("wide" + std::to_string(i), 40 + i, 100) : row("thin" + std::to_string(i), 20, 200 + i));
    rows.push_back(row("fits", 25, 150));
    rows.push_back(row("fits later", 28, 155));
    const auto units = buildUnits(rows, RunSettings{});
    for (int round = 0; round < 2; ++round) {
      auto left = units;
      const SheetPack pk = packSheet(slab(330, 160), left, cfg(0, 0));
      ASSERT_EQ(pk.placements.size(), 2u) << misfits << " round " << round;
      EXPECT_EQ(pk.placements[1].unit->typeKey, "fits") << misfits << " round " << round;
      EXPECT_EQ(left.size(), static_cast<size_t>(misfits) + 1) << misfits << " round " << round;
    }
  }
}

// Units within the bounds of the free space that no one rectangle holds (a square too wide for
// the strip beside the first part and too tall for the one above it) cost the walk in order a
// search each; on a list long enough for the index the walk goes on through it past the first.
// Wherever the first unit that fits stands among them, it must come out, and not the one after.
TEST(PackSheet, TheWalkComesToTheFirstUnitThatFitsBehindUnitsWithinTheBoundsThatFitNowhere) {
  auto square = [](const std::string& id, double side) {
    PieceDef p = row(id, side, side);
    p.orient = "h";
    return p;
  };
  for (const int before : {0, 1, 2, 3, 8}) {
    // After the first part a 30 x 160 strip beside it and a 330 x 60 one above it are left.
    std::vector<PieceDef> rows = {row("first", 300, 100)};
    for (int i = 0; i < before; ++i) rows.push_back(square("before" + std::to_string(i), 70 + i));
    rows.push_back(row("fits", 25, 150));
    rows.push_back(row("fits later", 28, 155));
    for (int i = 0; i < 12; ++i) rows.push_back(square("after" + std::to_string(i), 80 + i));
    auto units = buildUnits(rows, RunSettings{});
    const SheetPack pk = packSheet(slab(330, 160), units, cfg(0, 0));
    ASSERT_GE(pk.placements.size(), 2u) << before;
    EXPECT_EQ(pk.placements[1].unit->typeKey, "fits") << before;
  }
}

// A run of units of one key that the free space holds by size but a defect keeps out fails as
// one: the walk passes over the rest of the run at once. It must stop at the run's end, however
// long the run, and come to a unit of another key set between units of the blocked one.
TEST(PackSheet, TheWalkPassesARunOfAFailedKeyAndStopsAtItsEnd) {
  // After the first part a 30 x 160 strip is left, with a defect near its foot: a 25 x 155 part
  // at the strip's corner covers it, a 25 x 140 one does not.
  PackConfig c = cfg(0, 0);
  c.defectPlan = DefectPlan::keep;
  const PoolSlab s = slab(330, 160, {Defect{305, 150, 5, 5}});
  struct Case {
    std::vector<std::pair<std::string, double>> middle;  // rows after the first: blocked runs and the one that fits
  };
  const Case cases[] = {
      {{{"fits", 1}}},
      {{{"blocked", 1}, {"fits", 1}}},
      {{{"blocked", 2}, {"fits", 1}}},
      {{{"blocked", 7}, {"fits", 1}}},
      {{{"blocked", 3}, {"fits", 1}, {"blocked again", 3}}},
      {{{"blocked", 2}, {"other blocked", 2}, {"fits", 1}, {"blocked again", 2}}},
  };
  for (const Case& k : cases) {
    std::vector<PieceDef> rows = {row("first", 300, 160)};
    std::string ctx;
    for (const auto& [id, qty] : k.middle) {
      rows.push_back(id == "fits" ? row(id, 25, 140) : row(id, id == "other blocked" ? 26 : 25, 155, qty));
      ctx += id + " x" + std::to_string(static_cast<int>(qty)) + ", ";
    }
    // Enough units behind that fit nowhere for the walk to go through the index.
    for (int i = 0; i < 12; ++i) rows.push_back(row("huge" + std::to_string(i), 200 + i, 200));
    auto units = buildUnits(rows, RunSettings{});
    const SheetPack pk = packSheet(s, units, c);
    ASSERT_EQ(pk.placements.size(), 2u) << ctx;
    EXPECT_EQ(pk.placements[1].unit->typeKey, "fits") << ctx;
  }
}

// The walk asks the free space whether some rectangle could hold a unit by size, whether the
// free list holds a few rectangles or many. Behind a long run of units that fit nowhere, a unit
// cut to the size of one rectangle that no other holds must come out there, for every such
// rectangle of a list short and long.
TEST(PackSheet, TheWalkFindsTheOneRectangleThatHoldsAUnitInShortAndLongFreeLists) {
  for (const int steps : {8, 36, 48}) {
    std::vector<PieceDef> rows;
    for (int i = 0; i < steps; ++i) {
      // Larger parts for the short list, so that in both the slab fills and no rectangle holds all.
      PieceDef p = steps < 20 ? row("step" + std::to_string(i), 40 + (i * 23) % 60, 50 + (i * 37) % 70)
                              : row("step" + std::to_string(i), 7 + (i * 5) % 23, 20 + (i * 37) % 90);
      p.orient = "h";
      rows.push_back(p);
    }
    const std::vector<UnitRef> stepUnits = buildUnits(rows, RunSettings{});
    auto left = stepUnits;
    const SheetPack before = packSheet(slab(330, 160), left, cfg(0, 0));
    const std::vector<FreeRect>& F = before.free;
    ASSERT_TRUE(steps < 20 ? F.size() < 10 : F.size() > 24) << steps;
    double wMax = 0, hMax = 0;
    for (const FreeRect& r : F) wMax = std::max(wMax, r.w), hMax = std::max(hMax, r.h);
    PieceDef misfit = row("misfit", wMax + 1, hMax + 1, 40);
    misfit.orient = "h";
    int asked = 0;
    for (size_t k = 0; k < F.size(); ++k) {
      const FreeRect& r = F[k];
      bool only = true;
      for (size_t o = 0; o < F.size(); ++o)
        if (o != k && F[o].w + EPS >= r.w && F[o].h + EPS >= r.h) only = false;
      if (!only) continue;
      ++asked;
      PieceDef target = row("target", r.w, r.h);
      target.orient = "h";
      std::vector<UnitRef> units = stepUnits;
      for (const UnitRef& u : buildUnits({misfit, target}, RunSettings{})) units.push_back(u);
      const SheetPack pk = packSheet(slab(330, 160), units, cfg(0, 0));
      const std::string ctx = std::to_string(steps) + " steps, rectangle " + std::to_string(k);
      ASSERT_EQ(pk.placements.size(), before.placements.size() + 1) << ctx;
      const Placement& p = pk.placements.back();
      EXPECT_EQ(p.unit->typeKey, "target") << ctx;
      EXPECT_EQ((std::vector<double>{p.x, p.y}), (std::vector<double>{r.x, r.y})) << ctx;
      EXPECT_EQ(units.size(), left.size() + 40) << ctx;
    }
    EXPECT_GE(asked, 2) << steps;
  }
}

namespace {

// Everything a packing gives back, to be compared bit for bit.
void expectSamePacking(const SheetPack& a, const SheetPack& b, const std::vector<char>& takenA,
                       const std::vector<char>& takenB, const PackReads& ra, const PackReads& rb,
                       const std::string& ctx) {
  ASSERT_EQ(a.placements.size(), b.placements.size()) << ctx;
  for (size_t i = 0; i < a.placements.size(); ++i) {
    const Placement &p = a.placements[i], &q = b.placements[i];
    EXPECT_TRUE(p.unit == q.unit && p.x == q.x && p.y == q.y && p.w == q.w && p.h == q.h && p.rot == q.rot)
        << ctx << " placement " << i;
  }
  ASSERT_EQ(a.free.size(), b.free.size()) << ctx;
  for (size_t i = 0; i < a.free.size(); ++i) {
    const FreeRect &f = a.free[i], &g = b.free[i];
    EXPECT_TRUE(f.x == g.x && f.y == g.y && f.w == g.w && f.h == g.h && f.pk.has_value() == g.pk.has_value())
        << ctx << " free " << i;
  }
  EXPECT_EQ(segs(a.cuts), segs(b.cuts)) << ctx;
  EXPECT_EQ(takenA, takenB) << ctx;
  EXPECT_EQ(ra.defectSplit, rb.defectSplit) << ctx;
  EXPECT_EQ(ra.holeAnchor, rb.holeAnchor) << ctx;
  EXPECT_EQ(ra.cutsLeft, rb.cutsLeft) << ctx;
  EXPECT_EQ(ra.pocketRegion, rb.pocketRegion) << ctx;
}

// A generated list on a generated slab, its units' type numbers, and one configuration under
// every placement and split rule (placement rule outer, split rule inner, as the grid has them).
struct ForkCase {
  std::vector<UnitRef> units;
  PoolSlab s;
  std::vector<int> types;
  PackConfig c;
  std::vector<PackConfig> grid;
};

ForkCase forkCase(testgen::Rng& r) {
  ForkCase f;
  const double kerf = r.below(3) * 0.5, trim = r.below(3);
  const double W = r.len(120, 340), H = r.len(80, 170);
  f.units = buildUnits(testgen::pieces(r, 1 + r.below(14), W * 0.5, H * 0.6), rotating(kerf));
  f.s = slab(W, H, testgen::defects(r, W, H, r.below(3)));
  f.types.resize(f.units.size());
  std::map<std::string, int> keyIndex;
  for (size_t i = 0; i < f.units.size(); ++i)
    f.types[i] = keyIndex.emplace(f.units[i]->typeKey, static_cast<int>(keyIndex.size())).first->second;
  f.c = testgen::config(r, kerf, trim);
  for (int p = 0; p < 4; ++p)
    for (unsigned sp = 0; sp < SPLIT_RULES; ++sp) {
      PackConfig k = f.c;
      k.placement = static_cast<PlacementRule>(p);
      k.splitRule = static_cast<SplitRule>(sp);
      f.grid.push_back(k);
    }
  return f;
}

}  // namespace

// Packings under every placement and split rule, asked in turn through one set of forks (in the
// grid's order, backwards, and two courses taking turns), are the packings made from the start;
// every third is asked without its cuts, and one that leaves them out differs in nothing else.
TEST(PackSheet, PackingsGoingOnFromAForkAreThoseMadeAfresh) {
  testgen::Rng r(20261216);
  size_t unplanned = 0;
  for (int n = 0; n < 120; ++n) {
    const auto [units, s, types, c, grid] = forkCase(r);
    PackConfig other = c;  // a second course on the same list and slab
    other.pocket = !c.pocket;
    std::vector<PackConfig> backward(grid.rbegin(), grid.rend()), turns;
    for (const PackConfig& k : grid) {
      turns.push_back(k);
      turns.push_back(k);
      turns.back().pocket = other.pocket;
    }
    for (const auto& [name, asks] :
         {std::pair{"grid order", grid}, std::pair{"backwards", backward}, std::pair{"two courses", turns}}) {
      PackForks forks(asks);
      for (size_t i = 0; i < asks.size(); ++i) {
        const PackConfig& k = asks[i];
        const bool plan = i % 3 != 1;
        const std::string ctx = "case " + std::to_string(n) + ", " + name + ", placement " +
                                std::to_string(static_cast<int>(k.placement)) + ", split " +
                                std::to_string(static_cast<int>(k.splitRule)) + (plan ? "" : ", cuts left");
        std::vector<char> takenF, takenA;
        PackReads readsF, readsA;
        const SheetPack forked = packSheetOf(s, units, types, k, &takenF, &readsF, &forks, plan);
        const SheetPack afresh = packSheetOf(s, units, types, k, &takenA, &readsA);
        if (plan) {
          expectSamePacking(forked, afresh, takenF, takenA, readsF, readsA, ctx);
          continue;
        }
        SheetPack whole = forked;
        PackReads readsW = readsF;
        if (readsF.cutsLeft) {
          ++unplanned;
          EXPECT_TRUE(forked.cuts.empty()) << ctx;
          whole.cuts = afresh.cuts;
          readsW.cutsLeft = false;
        }
        expectSamePacking(whole, afresh, takenF, takenA, readsW, readsA, ctx);
      }
    }
  }
  EXPECT_GT(unplanned, 0u) << "no packing here put a part in a notch";
}

// A packing asked for its weight alone (the largest free area, no free list, no cuts) is the
// whole packing otherwise, whether made afresh, from a fork or served whole from a course's end.
TEST(PackSheet, APackingWeighedAloneIsTheWholePackingsPlacementsAndLargestFreeArea) {
  testgen::Rng r(20261217);
  for (int n = 0; n < 80; ++n) {
    const auto [units, s, types, c, grid] = forkCase(r);
    for (const bool forked : {false, true}) {
      PackForks forks(grid);
      for (size_t i = 0; i < grid.size(); ++i) {
        const PackConfig& k = grid[i];
        const std::string ctx = "case " + std::to_string(n) + (forked ? ", forked" : "") + ", ask " + std::to_string(i);
        std::vector<char> takenW, takenA;
        PackReads readsW, readsA;
        double big = -1;
        const SheetPack weighed =
            packSheetOf(s, units, types, k, &takenW, &readsW, forked ? &forks : nullptr, false, &big);
        const SheetPack afresh = packSheetOf(s, units, types, k, &takenA, &readsA, nullptr, false);
        EXPECT_TRUE(weighed.free.empty() && weighed.cuts.empty()) << ctx;
        EXPECT_EQ(std::bit_cast<uint64_t>(big), std::bit_cast<uint64_t>(largestArea(afresh.free))) << ctx;
        SheetPack whole = weighed;
        whole.free = afresh.free;
        whole.cuts = afresh.cuts;
        expectSamePacking(whole, afresh, takenW, takenA, readsW, readsA, ctx);
      }
    }
  }
}

// The run's shared packings serve a trial without the pocket switch from one with it when no
// part went into a pocket region: such a packing must be the one made without the switch.
TEST(PackSheet, APackingThatSetNoPartInAPocketRegionIsThePackingWithoutTheSwitch) {
  testgen::Rng r(20261218);
  size_t inRegion = 0, alike = 0;
  for (int n = 0; n < 150; ++n) {
    const auto [units, s, types, c, grid] = forkCase(r);
    for (const PackConfig& k : grid) {
      PackConfig with = k, without = k;
      with.pocket = true;
      without.pocket = false;
      const std::string ctx = "case " + std::to_string(n) + ", placement " +
                              std::to_string(static_cast<int>(k.placement)) + ", split " +
                              std::to_string(static_cast<int>(k.splitRule));
      std::vector<char> takenW, takenO;
      PackReads readsW, readsO;
      const SheetPack a = packSheetOf(s, units, types, with, &takenW, &readsW);
      const SheetPack b = packSheetOf(s, units, types, without, &takenO, &readsO);
      EXPECT_FALSE(readsO.pocketRegion) << ctx;
      if (readsW.pocketRegion) {
        ++inRegion;
        continue;
      }
      ++alike;
      expectSamePacking(a, b, takenW, takenO, readsW, readsO, ctx);
    }
  }
  EXPECT_GT(inRegion, 0u) << "no packing here set a part in a pocket region";
  EXPECT_GT(alike, 0u);
}
