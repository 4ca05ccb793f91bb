// Generated slabs packed with the fit search, the commit, the notch pockets and the over-defect
// placement: whatever the inputs, free space stays inside the trimmed slab and off every part,
// parts keep a kerf apart and never lie over a defect that is not inside one of their holes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/holes.hpp"
#include "units/units.hpp"
#include "gen.hpp"

using namespace plankora;
using plankora::testgen::Rng;

namespace {

// The rectangles a placed part really occupies: an L is two bands, anything else its box.
std::vector<FreeRect> occupied(const Placement& p) {
  // Reads the unit's first member. A group, or any shape other than L, fills its whole box.
  const UnitMember& m = p.unit->members.front();
  if (p.unit->isGroup() || m.shape != "L") return {FreeRect{p.x, p.y, p.w, p.h, std::nullopt}};
  NotchGeom g = notchGeom(p);
  // The test is written so that a notch of no size, or one whose sizes are NaN, falls back to the
  // whole box.
  if (!(g.nw > EPS) || !(g.nh > EPS)) return {FreeRect{p.x, p.y, p.w, p.h, std::nullopt}};
  std::vector<FreeRect> out;
  // The full-width band below the notch, h - nh high.
  if (p.h - g.nh > EPS) out.push_back({p.x, p.y, p.w, p.h - g.nh, std::nullopt});
  // The band beside the notch, w - nw wide and nh high. It is moved right by nw when the notch is
  // on the left. For example, w 100, h 60, nw 30, nh 20 gives {x, y, 100, 40} and {x, y + 40, 70,
  // 20}.
  if (p.w - g.nw > EPS) out.push_back({g.left ? p.x + g.nw : p.x, p.y + p.h - g.nh, p.w - g.nw, g.nh, std::nullopt});
  return out;
}

double gap(const FreeRect& a, const FreeRect& b) {
  return std::max(std::max(a.x - (b.x + b.w), b.x - (a.x + a.w)), std::max(a.y - (b.y + b.h), b.y - (a.y + a.h)));
}

UnitRef randomUnit(Rng& g, int i) {
  UnitMember m;
  m.uid = "u" + std::to_string(i) + "#0";
  m.srcId = "u" + std::to_string(i);
  m.w = g.len(10, 160);
  m.h = g.len(10, 110);
  // Of ten draws, 0 to 2 give an L, 3 to 4 a holed rectangle, 5 a circle and the rest a plain
  // rectangle.
  int kind = g.below(10);
  if (kind < 3) {
    m.shape = "L";
    // Each notch side is 20 to 80 percent of the part's side, and at least 1.
    m.notchW = std::max(1.0, g.len(0.2 * m.w, 0.8 * m.w));
    m.notchH = std::max(1.0, g.len(0.2 * m.h, 0.8 * m.h));
  } else if (kind < 5) {
    HoleSpec h;
    h.shape = g.below(2) ? "circle" : "rect";
    h.d = h.w = std::min(m.w, m.h) * 0.5;
    h.h = h.d;
    h.center = true;
    // The hole is as wide and high as half the shorter side, centred across the part's height.
    h.fromBack = (m.h - h.d) / 2;
    m.holes = {h};
  } else if (kind < 6) {
    m.shape = "circle";
  }
  // The switch passed to mkSingle is on for three draws in four.
  return mkSingle(m, g.below(4) ? Switch::on() : Switch::off());
}

}  // namespace

TEST(FitProperties, GeneratedSlabsStaySound) {
  Rng g(20251215);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    PoolSlab slab;
    slab.w = g.len(150, 400);
    slab.h = g.len(80, 200);
    const double kerfs[] = {0, 0.3, 0.5, 1};
    const double kerf = kerfs[g.below(4)];
    const PackConfig cfg = testgen::config(g, kerf, g.below(3));
    for (int d = g.below(4); d > 0; --d)
      slab.defects.push_back({g.len(0, slab.w - 5), g.len(0, slab.h - 5), g.len(1, 12), g.len(1, 12)});
    std::vector<UnitRef> units;
    for (int i = 0, n = 5 + g.below(25); i < n; ++i) units.push_back(randomUnit(g, i));

    auto free = initFree(slab, cfg.trim, cfg.defectSplit, cfg.defectPlan, cfg.kerf);
    const std::vector<Defect> none;
    // Under DefectPlan::keep, merging and commit get no defects; otherwise they get the slab's.
    const auto& joinDefects = cfg.defectPlan == DefectPlan::keep ? none : slab.defects;
    std::vector<Placement> placed;
    std::vector<CutSegment> cuts;
    for (int step = 0; step < 200 && !units.empty(); ++step) {
      std::optional<FitChoice> fit;
      std::size_t which = 0;
      // The first unit that fits a free rectangle wins. Placing over a defect is tried only when
      // no unit fits a free rectangle.
      for (std::size_t i = 0; i < units.size() && !fit; ++i)
        if ((fit = bestRectFor(*units[i], free, cfg, slab.defects))) which = i;
      for (std::size_t i = 0; i < units.size() && !fit; ++i)
        if ((fit = bestOverDefect(*units[i], slab, placed, cfg))) which = i;
      if (!fit) break;
      Placement p{units[which], fit->rect.x, fit->rect.y, fit->w, fit->h, fit->rot};
      placed.push_back(p);
      // A placement over a defect does not come from a free rectangle, so it is carved out of the
      // free list and the list is merged, instead of committed.
      if (fit->overDefect) {
        carveOut(free, p, cfg.kerf, cfg.defectSplit);
        merge(free, joinDefects);
      } else {
        commit(free, joinDefects, *fit, cfg, &cuts);
      }
      // An L's notch pocket that is clear of defects is offered back as free space, and the list
      // is then pruned.
      if (auto pocket = notchRect(p, cfg.kerf); pocket && !hitsDefect(*pocket, slab.defects)) {
        free.push_back(*pocket);
        prune(free);
      }
      units.erase(units.begin() + static_cast<std::ptrdiff_t>(which));

      ASSERT_TRUE(freeListInside(free, cfg.trim, cfg.trim, slab.w - cfg.trim, slab.h - cfg.trim));
      for (const auto& f : free) {
        for (const auto& q : placed)
          for (const auto& o : occupied(q)) ASSERT_GE(gap(f, o), cfg.kerf - 1e-6) << "free space touches a part";
        // Free rectangles are required to avoid defects only under the split plan.
        if (cfg.defectPlan == DefectPlan::split) {
          ASSERT_FALSE(hitsDefect(f, slab.defects));
        }
      }
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Placement& p = placed[i];
      EXPECT_GE(p.x, cfg.trim - 1e-9);
      EXPECT_GE(p.y, cfg.trim - 1e-9);
      EXPECT_LE(p.x + p.w, slab.w - cfg.trim + 1e-9);
      EXPECT_LE(p.y + p.h, slab.h - cfg.trim + 1e-9);
      const auto holes = holeRects(p);
      for (const auto& d : slab.defects)
        for (const auto& o : occupied(p))
          if (overlapsBox(o, d)) {
            // A part may cover a defect only when the defect lies inside one of its holes.
            EXPECT_TRUE(defectInHole(d, holes)) << "part " << i << " over a defect";
          }
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        for (const auto& a : occupied(p))
          for (const auto& b : occupied(placed[j])) EXPECT_GE(gap(a, b), cfg.kerf - 1e-6) << i << " and " << j;
    }
  }
}

namespace {

// Two answers of the fit search alike in every field a caller reads.
bool sameChoice(const std::optional<FitChoice>& a, const std::optional<FitChoice>& b) {
  // Two empty answers count as alike; one empty and one not do not.
  if (!a || !b) return !a && !b;
  // Exact double comparison: reusing a sizing must give the very same answer, not a near one.
  return a->rectIndex == b->rectIndex && a->parts == b->parts && a->rot == b->rot && a->w == b->w && a->h == b->h &&
         a->score == b->score && a->rect.x == b->rect.x && a->rect.y == b->rect.y && a->rect.w == b->rect.w &&
         a->rect.h == b->rect.h;
}

}  // namespace

// The search under one placement rule, scored from the sizes another rule's search found, gives
// what the search itself gives: on generated free lists with defects and pockets, from every start
// position tried, and for a unit or a list the sizing was not made for.
TEST(FitProperties, SizingOfOneRuleServesTheOthers) {
  Rng g(20261217);
  const PlacementRule rules[] = {PlacementRule::BAF, PlacementRule::BSSF, PlacementRule::BLSF, PlacementRule::BL};
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    PoolSlab slab;
    slab.w = g.len(150, 400);
    slab.h = g.len(80, 200);
    PackConfig cfg = testgen::config(g, g.below(2) ? 0.5 : 0, g.below(3));
    for (int d = g.below(3); d > 0; --d)
      slab.defects.push_back({g.len(0, slab.w - 5), g.len(0, slab.h - 5), g.len(1, 12), g.len(1, 12)});
    std::vector<UnitRef> units;
    for (int i = 0, n = 6 + g.below(20); i < n; ++i) units.push_back(randomUnit(g, i));
    auto free = initFree(slab, cfg.trim, cfg.defectSplit, cfg.defectPlan, cfg.kerf);
    const std::vector<Defect> none;
    for (int step = 0; step < 60 && !units.empty(); ++step) {
      // The search starts at the front of the free list, a third of the way in and at its end.
      const std::size_t froms[] = {0, free.size() / 3, free.size()};
      for (std::size_t i = 0; i < units.size(); ++i)
        for (const std::size_t from : froms)
          for (const PlacementRule p : rules) {
            PackConfig under = cfg;
            under.placement = p;
            std::optional<std::vector<PocketPair>> regions;
            FitSizing sizing;
            // Only the filled sizing is kept; the answer found under rule p is thrown away.
            bestRectFor(*units[i], free, under, slab.defects, regions, from, &sizing);
            // The next unit is asked with this one's sizing too: it must not be read for it.
            for (const std::size_t j : {i, (i + 1) % units.size()})
              for (const PlacementRule q : rules) {
                under.placement = q;
                std::optional<std::vector<PocketPair>> own, shared;
                // Under each rule q, the answer scored from p's sizing must equal a fresh search,
                // both for unit i and for the next unit.
                EXPECT_TRUE(sameChoice(bestRectFor(*units[j], free, under, slab.defects, shared, from, sizing),
                                       bestRectFor(*units[j], free, under, slab.defects, own, from)))
                    << "unit " << j << " from " << from << " sized under " << static_cast<int>(p) << ", asked under "
                    << static_cast<int>(q);
              }
          }
      // Places the first unit that fits, so later steps run on fuller free lists with pockets.
      std::optional<FitChoice> fit;
      std::size_t which = 0;
      for (std::size_t i = 0; i < units.size() && !fit; ++i)
        if ((fit = bestRectFor(*units[i], free, cfg, slab.defects))) which = i;
      if (!fit) break;
      Placement placed{units[which], fit->rect.x, fit->rect.y, fit->w, fit->h, fit->rot};
      // No cut list is passed in; only the free list matters to this test.
      commit(free, cfg.defectPlan == DefectPlan::keep ? none : slab.defects, *fit, cfg, nullptr);
      if (auto pocket = notchRect(placed, cfg.kerf); pocket && !hitsDefect(*pocket, slab.defects)) {
        free.push_back(*pocket);
        prune(free);
      }
      units.erase(units.begin() + static_cast<std::ptrdiff_t>(which));
    }
  }
}
