#include "units/fit.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "units/freerects.hpp"
#include "units/pairs.hpp"
#include "units/tolerances.hpp"

namespace plankora {

bool lBandsClear(const Unit& unit, const Orientation& o, double x, double y, std::span<const Defect> defects) {
  // The shape first: it is one letter, and most units are no L.
  if (unit.members.empty() || unit.members.front().shape != "L" || unit.kind != "single") return false;
  const UnitMember& m = unit.members.front();
  const double notchW = finiteOr0(m.notchW), notchH = finiteOr0(m.notchH);
  // As notchGeom lays the notch: turned, it lies bottom left.
  const double nw = std::min(o.rot ? notchH : notchW, o.w), nh = std::min(o.rot ? notchW : notchH, o.h);
  if (!(nw > EPS) || !(nh > EPS)) return false;
  if (o.h - nh > EPS && hitsDefect(Defect{x, y, o.w, o.h - nh}, defects)) return false;
  if (o.w - nw > EPS && hitsDefect(Defect{o.rot ? x + nw : x, y + o.h - nh, o.w - nw, nh}, defects)) return false;
  return true;
}

namespace {

// Tries every orientation of the unit against one region; keeps the first of equal scores.
template <class OnBetter>
void tryRegion(const Unit& unit, const FreeRect& region, const PackConfig& cfg, const std::vector<Defect>& defects,
               std::optional<FitChoice>& best, OnBetter onBetter) {
  for (const Orientation& o : unit.orients) {
    // The size test is the cheap one; either failing skips the orientation.
    if (!(region.w + EPS >= o.w && region.h + EPS >= o.h)) continue;
    // A position that would not lead is passed over whether or not it covers a defect, so the
    // score, the cheaper test, goes first.
    const double s = scoreRect(region, o.w, o.h, cfg.placement);
    if (best && !(s < best->score - EPS)) continue;
    if (!defects.empty() && coversDefect(unit, o, region.x, region.y, defects)) continue;
    best = FitChoice{};
    best->rect = region;
    best->rot = o.rot;
    best->score = s;
    best->w = o.w;
    best->h = o.h;
    onBetter(*best);
  }
}

// The overlap test of carve: more than EPS on both axes.
bool carveOverlaps(const FreeRect& r, const FreeRect& box) {
  const double ix = std::max(r.x, box.x), ix2 = std::min(r.x + r.w, box.x + box.w);
  const double iy = std::max(r.y, box.y), iy2 = std::min(r.y + r.h, box.y + box.h);
  return ix2 - ix > EPS && iy2 - iy > EPS;
}

// A part that sticks out of a notch across the gap may end closer than a kerf to a rectangle
// of its region that it does not overlap; that rectangle gives way by the kerf, or a later part
// would touch this one with no room for the cut.
std::vector<FreeRect> giveWay(const FreeRect& r, const FreeRect& box, double kerf) {
  const Defect grown{box.x - kerf, box.y - kerf, box.w + 2 * kerf, box.h + 2 * kerf};
  if (!overlapsBox(r, grown)) return {r};
  const bool beside = std::min(r.y + r.h, box.y + box.h) - std::max(r.y, box.y) > EPS;
  auto out = subtractDefect(r, grown, beside ? DefectSplit::V : DefectSplit::H, kerf);
  std::erase_if(out, [](const FreeRect& f) { return !(f.w > EPS) || !(f.h > EPS); });
  for (FreeRect& f : out) f.pk = r.pk, f.clean = 0, f.gen = 0;  // new rectangles, however they were made
  return out;
}

}  // namespace

namespace {

// The extended pockets' search, for a unit no rectangle takes. Inline in both searches: most
// calls find no region and return at once, and a call of its own costs more than that.
[[gnu::always_inline]] inline std::optional<FitChoice> pocketFit(const Unit& unit, const std::vector<FreeRect>& free,
                                                                const PackConfig& cfg,
                                                                const std::vector<Defect>& defects,
                                                                std::optional<std::vector<PocketPair>>& regions) {
  std::optional<FitChoice> best;
  if (!regions) regions = pocketPairs(free, cfg.kerf);
  for (const PocketPair& c : *regions) {
    tryRegion(unit, c.rect, cfg, defects, best, [&](FitChoice& f) { f.parts = c.parts; });
  }
  return best;
}

// Both searches' scan: the leader among the rectangles that pass the size test, offered in scan
// order, by its position alone, and at the end its answer, else the pockets' when they are on.
struct Leader {
  const Unit& unit;
  const std::vector<FreeRect>& free;
  const PackConfig& cfg;
  const std::vector<Defect>& defects;
  const FreeRect* const rects = free.data();
  const Orientation* o = nullptr;
  std::size_t i = 0;
  double score = 0;

  [[gnu::always_inline]] void consider(const Orientation& with, std::size_t at) {
    const FreeRect& r = rects[at];
    // As in tryRegion: the score before the defect test.
    const double s = scoreRect(r, with.w, with.h, cfg.placement);
    if (o && !(s < score - EPS)) return;
    if (!defects.empty() && coversDefect(unit, with, r.x, r.y, defects)) return;
    o = &with;
    i = at;
    score = s;
  }
  // Made in the caller's place, each member once: a choice made empty first would be cleared
  // whole and then written again.
  [[gnu::always_inline]] std::optional<FitChoice> answer(std::optional<std::vector<PocketPair>>& regions) const {
    if (o) return FitChoice{free[i], o->rot, score, o->w, o->h, i, {}, false, 0};
    if (!cfg.pocket) return std::nullopt;
    return pocketFit(unit, free, cfg, defects, regions);
  }
};

}  // namespace

std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects) {
  std::optional<std::vector<PocketPair>> regions;
  return bestRectFor(unit, free, cfg, defects, regions);
}

static_assert(offsetof(FreeRect, h) == offsetof(FreeRect, w) + sizeof(double), "a rectangle's sides are read as a pair");

std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects,
                                     std::optional<std::vector<PocketPair>>& regions, std::size_t from,
                                     FitSizing* sizing) {
  // The scan keeps only the leader's position; the choice is built once, at the end.
  // Orientation outermost: of equal scores the unturned one wins, then the earlier rectangle.
  // The list's bounds are read once: the calls inside the scan would have them read again.
  Leader best{unit, free, cfg, defects};
  const FreeRect* const rects = best.rects;
  const std::size_t n = free.size();
  const std::size_t span = from < n ? n - from : 0;
  if (unit.orients.size() == 2 && span <= 64) {
    // Few rectangles pass the size test: one pass sizes every rectangle against both
    // orientations and marks those that pass, and only they are scored, in the same order.
    const Orientation& o0 = unit.orients[0];
    const Orientation& o1 = unit.orients[1];
    // A rectangle's (w, h) is sized as one pair against each orientation's: the same additions
    // and comparisons, two at a time, with no branch (NaN fails either way).
    const Pair2 need0{o0.w, o0.h}, need1{o1.w, o1.h}, eps{EPS, EPS};
    std::uint64_t fit0 = 0, fit1 = 0;
    const FreeRect* r = rects + from;
    for (std::uint64_t bit = 1, end = span < 64 ? bit << span : 0; bit != end; bit <<= 1, ++r) {
      const Pair2 p = pairAt(&r->w) + eps;
      fit0 |= bothHold(p >= need0) ? bit : 0;
      fit1 |= bothHold(p >= need1) ? bit : 0;
    }
    if (sizing) *sizing = FitSizing{true, &unit, rects, n, from, {fit0, fit1}};
    for (; fit0; fit0 &= fit0 - 1) best.consider(o0, from + static_cast<std::size_t>(std::countr_zero(fit0)));
    for (; fit1; fit1 &= fit1 - 1) best.consider(o1, from + static_cast<std::size_t>(std::countr_zero(fit1)));
  } else {
    for (const Orientation& o : unit.orients)
      for (std::size_t i = from; i < n; ++i) {
        const FreeRect& r = rects[i];
        if (r.w + EPS >= o.w && r.h + EPS >= o.h) best.consider(o, i);
      }
  }
  return best.answer(regions);
}

std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects,
                                     std::optional<std::vector<PocketPair>>& regions, std::size_t from,
                                     const FitSizing& sizing) {
  if (!sizing.valid || sizing.unit != &unit || sizing.rects != free.data() || sizing.n != free.size() ||
      sizing.from != from || unit.orients.size() != 2)
    return bestRectFor(unit, free, cfg, defects, regions, from);
  // The scan of the search above over the rectangles it marked, in the same order.
  Leader best{unit, free, cfg, defects};
  const Orientation& o0 = unit.orients[0];
  const Orientation& o1 = unit.orients[1];
  for (std::uint64_t m = sizing.fit[0]; m; m &= m - 1)
    best.consider(o0, from + static_cast<std::size_t>(std::countr_zero(m)));
  for (std::uint64_t m = sizing.fit[1]; m; m &= m - 1)
    best.consider(o1, from + static_cast<std::size_t>(std::countr_zero(m)));
  return best.answer(regions);
}

std::vector<PocketPair> pocketPairs(const std::vector<FreeRect>& free, double kerf) {
  const double tol = finiteOr0(kerf) + POCKET_GAP_TOL;
  auto within = [&](double gap) { return gap >= -EPS && gap <= tol; };
  std::vector<PocketPair> found;
  struct Side {
    std::size_t p, r;
    FreeRect rect;
  };
  std::vector<Side> sides;
  for (std::size_t pi = 0; pi < free.size(); ++pi) {
    const FreeRect& P = free[pi];
    if (!P.pk) continue;
    const double pr = P.x + P.w, pb = P.y + P.h;
    for (std::size_t ri = 0; ri < free.size(); ++ri) {
      const FreeRect& R = free[ri];
      if (ri == pi || R.pk) continue;
      const double rr = R.x + R.w, rb = R.y + R.h;
      const double top = std::max(P.y, R.y), bottom = std::min(pb, rb);
      if (bottom - top > EPS) {
        std::optional<FreeRect> c;
        if (P.pk->o == 'R' && within(R.x - pr)) c = FreeRect{P.x, top, rr - P.x, bottom - top, std::nullopt};
        if (P.pk->o == 'L' && within(P.x - rr)) c = FreeRect{R.x, top, pr - R.x, bottom - top, std::nullopt};
        if (c) {
          found.push_back({*c, {pi, ri}});
          sides.push_back({pi, ri, *c});
        }
      }
      const double left = std::max(P.x, R.x), right = std::min(pr, rr);
      if (right - left > EPS && within(R.y - pb))
        found.push_back({FreeRect{left, P.y, right - left, rb - P.y, std::nullopt}, {pi, ri}});
    }
  }
  for (const Side& s : sides) {
    const FreeRect& P = free[s.p];
    const FreeRect& R = free[s.r];
    const double pr = P.x + P.w, pb = P.y + P.h;
    const double cr = s.rect.x + s.rect.w, cb = s.rect.y + s.rect.h;
    // The region below runs on from the side region's bottom; when R ends above the pocket's
    // bottom, the space beside the pocket under R belongs to neither, and may hold a part.
    if (R.y + R.h < pb - EPS) continue;
    for (std::size_t bi = 0; bi < free.size(); ++bi) {
      const FreeRect& B = free[bi];
      if (bi == s.p || bi == s.r || B.pk) continue;
      const double br = B.x + B.w, bb = B.y + B.h;
      if (!within(B.y - pb) || !(B.x <= P.x + EPS) || !(br >= pr - EPS)) continue;
      const bool spansAll = B.x <= s.rect.x + EPS && br >= cr - EPS;
      if (!spansAll && !(R.y + R.h >= bb - EPS)) continue;
      const double nb = spansAll ? bb : std::min(bb, R.y + R.h);
      if (nb > cb + EPS)
        found.push_back({FreeRect{s.rect.x, s.rect.y, s.rect.w, nb - s.rect.y, std::nullopt}, {s.p, s.r, bi}});
    }
  }
  return found;
}

namespace {

// The part of r from the box's top-left corner on, which carve splits around the w x h overlap.
struct CarveRest {
  FreeRect rest;
  double w, h;
};
CarveRest carveRest(const FreeRect& r, const FreeRect& box) {
  const double rr = r.x + r.w, rb = r.y + r.h;
  const double ix = std::max(r.x, box.x), ix2 = std::min(rr, box.x + box.w);
  const double iy = std::max(r.y, box.y), iy2 = std::min(rb, box.y + box.h);
  return {FreeRect{ix, iy, rr - ix, rb - iy, std::nullopt}, ix2 - ix, iy2 - iy};
}

constexpr unsigned kAllSplitRules = (1u << SPLIT_RULES) - 1;

// The split rules that split r around a w x h part as `rule` does: all of them when no remnant
// is left, as the direction then makes no rectangle and no cut.
unsigned rulesSplittingAlike(const FreeRect& r, double w, double h, double kerf, SplitRule rule) {
  if (!(r.w - w - kerf > EPS) && !(r.h - h - kerf > EPS)) return kAllSplitRules;
  const bool horiz = splitsHorizontally(r, w, h, rule);
  unsigned alike = 0;
  for (unsigned i = 0; i < SPLIT_RULES; ++i)
    if (splitsHorizontally(r, w, h, static_cast<SplitRule>(i)) == horiz) alike |= 1u << i;
  return alike;
}

}  // namespace

std::vector<FreeRect> carve(const FreeRect& r, const FreeRect& box, double kerf, SplitRule rule) {
  const CarveRest c = carveRest(r, box);
  const double ix = c.rest.x, iy = c.rest.y, rb = r.y + r.h;
  std::vector<FreeRect> out;
  if (!(c.w > EPS) || !(c.h > EPS)) return {r};
  if (iy - kerf - r.y > EPS) out.push_back(FreeRect{r.x, r.y, r.w, iy - kerf - r.y, std::nullopt});
  if (ix - kerf - r.x > EPS) out.push_back(FreeRect{r.x, iy, ix - kerf - r.x, rb - iy, std::nullopt});
  auto rest = splitRect(c.rest, c.w, c.h, kerf, rule);
  out.insert(out.end(), rest.begin(), rest.end());
  if (r.pk)
    for (FreeRect& f : out) f.pk = r.pk, f.clean = 0, f.gen = 0;  // new rectangles, however they were made
  return out;
}

namespace {

// Debug check after a commit: no free space left under the placed part.
void checkCleared([[maybe_unused]] const std::vector<FreeRect>& free, [[maybe_unused]] const FitChoice& fit,
                  [[maybe_unused]] double w, [[maybe_unused]] double h) {
#ifndef NDEBUG
  const FreeRect placedBox{fit.rect.x, fit.rect.y, w, h, std::nullopt};
  for (const FreeRect& f : free) assert(!overlapsBox(f, placedBox) && "free space left under a placed part");
#endif
}

}  // namespace

void commit(std::vector<FreeRect>& free, const std::vector<Defect>& defectsForJoin, const FitChoice& fit,
            const PackConfig& cfg, std::vector<CutSegment>* cuts, bool tracked) {
  const double k = cfg.kerf, w = fit.w, h = fit.h;
  if (!fit.isPocket()) {
    assert(fit.rectIndex && *fit.rectIndex < free.size());
    std::size_t at = fit.rectIndex.value_or(free.size());
    if (at >= free.size()) return;
    const FreeRect r = free[at];
    // The direction is asked once, for the cuts and the remnants alike.
    const bool horiz = splitsHorizontally(r, w, h, cfg.splitRule);
    if (cuts) {
      const bool right = r.w - w - k > EPS, below = r.h - h - k > EPS;
      if (horiz) {
        if (below) cuts->push_back({r.x, r.y + h, r.x + r.w, r.y + h});
        if (right) cuts->push_back({r.x + w, r.y, r.x + w, r.y + h});
      } else {
        if (right) cuts->push_back({r.x + w, r.y, r.x + w, r.y + r.h});
        if (below) cuts->push_back({r.x, r.y + h, r.x + w, r.y + h});
      }
    }
    free.erase(free.begin() + static_cast<std::ptrdiff_t>(at));
    const std::size_t kept = free.size();
    splitRectInto(r, w, h, k, horiz ? SplitRule::FORCE_H : SplitRule::FORCE_V, free);
    if (tracked) {
      pruneAndMerge(free, defectsForJoin, free.size() - kept);
      checkCleared(free, fit, w, h);
      return;
    }
  } else {
    const FreeRect q{fit.rect.x, fit.rect.y, w, h, std::nullopt};
    if (cuts) {
      cuts->push_back({q.x + w, q.y, q.x + w, q.y + h});
      cuts->push_back({q.x, q.y + h, q.x + w, q.y + h});
    }
    // Remnants go to the end of the list, so removing the parts first and appending every
    // part's remnants afterwards gives the same order as doing it part by part.
    std::vector<FreeRect> used;
    std::vector<bool> drop(free.size(), false);
    for (std::size_t i : fit.parts) {
      assert(i < free.size());
      if (i < free.size() && !drop[i]) {
        used.push_back(free[i]);
        drop[i] = true;
      }
    }
    std::vector<FreeRect> kept;
    kept.reserve(free.size());
    for (std::size_t i = 0; i < free.size(); ++i)
      if (!drop[i]) kept.push_back(free[i]);
    for (const FreeRect& part : used) {
      auto rest = carveOverlaps(part, q) ? carve(part, q, k, cfg.splitRule) : giveWay(part, q, k);
      kept.insert(kept.end(), rest.begin(), rest.end());
    }
    free = std::move(kept);
  }
  if (tracked) {
    pruneAndMerge(free, defectsForJoin);
  } else {
    prune(free);
    merge(free, defectsForJoin);
  }
  checkCleared(free, fit, w, h);
}

unsigned rulesCommittingAlike(const std::vector<FreeRect>& free, const FitChoice& fit, const PackConfig& cfg) {
  const double k = cfg.kerf;
  if (!fit.isPocket()) {
    const std::size_t at = fit.rectIndex.value_or(free.size());
    if (at >= free.size()) return kAllSplitRules;
    return rulesSplittingAlike(free[at], fit.w, fit.h, k, cfg.splitRule);
  }
  // A pocket fit splits each rectangle of its region that the part overlaps; the others give way
  // by the kerf whatever the rule.
  const FreeRect q{fit.rect.x, fit.rect.y, fit.w, fit.h, std::nullopt};
  unsigned alike = kAllSplitRules;
  for (std::size_t i : fit.parts) {
    if (i >= free.size() || !carveOverlaps(free[i], q)) continue;
    const CarveRest c = carveRest(free[i], q);
    alike &= rulesSplittingAlike(c.rest, c.w, c.h, k, cfg.splitRule);
  }
  return alike;
}

std::optional<FreeRect> notchRect(const Placement& p, double kerf) {
  // The shape before the kind, as in lBandsClear.
  if (!p.unit || p.unit->members.empty() || p.unit->members.front().shape != "L" || p.unit->isGroup())
    return std::nullopt;
  const UnitMember& m = p.unit->members.front();
  const double notchW = finiteOr0(m.notchW), notchH = finiteOr0(m.notchH);
  if (!(notchW > EPS) || !(notchH > EPS)) return std::nullopt;
  const double nw = p.rot ? notchH : notchW, nh = p.rot ? notchW : notchH;
  if (nw > p.w + EPS || nh > p.h + EPS) return std::nullopt;
  const double fw = nw - kerf, fh = nh - kerf;
  if (!(fw > EPS) || !(fh > EPS)) return std::nullopt;
  const double y = p.y + p.h - nh + kerf;
  const double x = p.rot ? p.x : p.x + p.w - nw + kerf;
  return FreeRect{x, y, fw, fh, PocketTag{p.rot ? 'L' : 'R'}};
}

NotchGeom notchGeom(const Placement& p) {
  double notchW = 0, notchH = 0;
  if (p.unit && !p.unit->members.empty()) {
    notchW = finiteOr0(p.unit->members.front().notchW);
    notchH = finiteOr0(p.unit->members.front().notchH);
  }
  const double nw = p.rot ? notchH : notchW, nh = p.rot ? notchW : notchH;
  return NotchGeom{std::min(nw, p.w), std::min(nh, p.h), p.rot};
}

}  // namespace plankora
