#pragma once
// Where one unit goes in a slab's free list, and applying that choice: the fit search with its
// defect guard and the extended pocket of L notches, the commit with its cut segments, and the
// notch of a placed L as free space and as geometry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "units/freerects.hpp"
#include "units/tolerances.hpp"
#include "units/types.hpp"

namespace plankora {

// The best fit of the unit, or nothing when it fits nowhere. Ordinary rectangles first; the
// extended pockets only when no rectangle takes the unit and the pocket is not switched off.
// With defects, a rectangle is passed over when the part put at its corner would hit one (an
// L's notch may hold one: its two bands are tested).
std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects);

// Which rectangles of a free list one search found the unit's orientations to pass the size test
// in, for asking the same unit on the same list again under another placement rule: the sizes
// are the rule's business no more than the defects are.
struct FitSizing {
  bool valid = false;
  const Unit* unit = nullptr;
  const FreeRect* rects = nullptr;
  std::size_t n = 0, from = 0;
  std::uint64_t fit[2] = {0, 0};  // per orientation, bit k: rectangle from + k passes
};

// The same, for callers that try many units on one free list: the pocket regions depend on the
// free list alone, so they are worked out on first need into `regions` and reused from there.
// The caller empties `regions` whenever the free list changes. When the caller knows that no
// rectangle before position `from` takes the unit, the ordinary search starts there. With
// `sizing`, a search that sizes the rectangles in one pass fills it in; any other leaves it be.
std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects,
                                     std::optional<std::vector<PocketPair>>& regions, std::size_t from = 0,
                                     FitSizing* sizing = nullptr);

// The search bestRectFor makes with these arguments, for a unit and free list `sizing` was
// filled for (by a search from the same `from`, under any placement rule), with the size tests
// read from it rather than made again. Without such a sizing, the search itself.
std::optional<FitChoice> bestRectFor(const Unit& unit, const std::vector<FreeRect>& free, const PackConfig& cfg,
                                     const std::vector<Defect>& defects,
                                     std::optional<std::vector<PocketPair>>& regions, std::size_t from,
                                     const FitSizing& sizing);

// For a unit whose box at (x, y) in orientation o covers a defect: whether it covers none after
// all, being a single L whose two bands miss every defect (the notch is no part of the stone).
bool lBandsClear(const Unit& unit, const Orientation& o, double x, double y, std::span<const Defect> defects);

// Whether the unit set at (x, y) in orientation o covers one of the defects: a single L by its
// two bands, anything else by its box. Inline: the fit search asks it of every rectangle that
// leads, and most boxes hit no defect.
inline bool coversDefect(const Unit& unit, const Orientation& o, double x, double y, std::span<const Defect> defects) {
  return hitsDefect(Defect{x, y, o.w, o.h}, defects) && !lBandsClear(unit, o, x, y, defects);
}

// Candidate regions of the extended pocket: each pocket joined with a free neighbour beside or
// below it (gaps up to a kerf belong to the region), then with both.
std::vector<PocketPair> pocketPairs(const std::vector<FreeRect>& free, double kerf);

// Applies an ordinary or pocket fit to the free list; appends the fit's cuts when cuts is given.
// A rectangle of a pocket fit's region that the part does not overlap but ends closer than a
// kerf to gives way by the kerf.
// `tracked`: the list's prune and merge calls are tracked ones (see prune).
void commit(std::vector<FreeRect>& free, const std::vector<Defect>& defectsForJoin, const FitChoice& fit,
            const PackConfig& cfg, std::vector<CutSegment>* cuts, bool tracked = false);

// How many split rules there are (SplitRule's values run from 0).
inline constexpr unsigned SPLIT_RULES = static_cast<unsigned>(SplitRule::FORCE_V) + 1;

// The split rules, as bits (1 << rule), under which commit leaves the same free list and cuts
// as under cfg.splitRule; cfg.splitRule's own bit is always set.
unsigned rulesCommittingAlike(const std::vector<FreeRect>& free, const FitChoice& fit, const PackConfig& cfg);

// What remains of rectangle r when box (at or inside r's top-left area) is cut out of it;
// r itself when the two overlap by EPS or less on either axis.
std::vector<FreeRect> carve(const FreeRect& r, const FreeRect& box, double kerf, SplitRule rule);

// The free rectangle inside the notch of a placed single L part, tagged, or nothing.
std::optional<FreeRect> notchRect(const Placement& p, double kerf);

// The notch of a placed L part as it lies (callers check kind and shape).
NotchGeom notchGeom(const Placement& p);

// Stone area of a placement: the members' areas less their L notches. Inline: every packing
// weighed sums it over its placements.
inline double placedArea(const Placement& p) {
  if (!p.unit) return 0;
  double area = 0;
  for (const UnitMember& m : p.unit->members) {
    area += m.w * m.h;
    if (m.shape == "L")
      area -= std::max(0.0, std::min(finiteOr0(m.notchW), m.w)) * std::max(0.0, std::min(finiteOr0(m.notchH), m.h));
  }
  return area;
}

}  // namespace plankora
