#pragma once
// The free space of one slab as an ordered list of free rectangles, and the primitives every
// placement path uses on it: subtracting a box, the hit test, pruning, joining, scoring, splitting.
#include <algorithm>
#include <vector>

#include "units/tolerances.hpp"
#include "units/types.hpp"

namespace plankora {

// True when rectangle r overlaps box b by more than EPS on both axes; touching is no hit.
template <class R, class B>
bool overlapsBox(const R& r, const B& b) {
  return r.x < b.x + b.w - EPS && b.x < r.x + r.w - EPS && r.y < b.y + b.h - EPS && b.y < r.y + r.h - EPS;
}

// True when r overlaps one of the boxes (anything with x, y, w, h).
template <class R, class Boxes>
bool hitsDefect(const R& r, const Boxes& boxes) {
  for (const auto& b : boxes)
    if (overlapsBox(r, b)) return true;
  return false;
}

// What remains of r when the box is taken out: in full-width bands ("H") or full-height
// columns ("V"); the narrow pieces beside the box keep a kerf from the bands they touch.
// r itself, alone, when the two do not overlap. A box narrower than the kerf either way is
// taken as one kerf across there (about its middle), so parts on its two sides stay a kerf apart.
std::vector<FreeRect> subtractDefect(const FreeRect& r, const Defect& box, DefectSplit style, double kerf = 0);

// The first free list of a slab: its trimmed box, with the defects taken out under plan
// "split" or left inside under plan "keep".
std::vector<FreeRect> initFree(const PoolSlab& slab, double trim, DefectSplit style, DefectPlan plan, double kerf);

// Removes every rectangle that lies inside another one; of two equal ones the earlier stays.
// Tracked (one list, every prune of it tracked, rectangles never changed in place): the
// survivors are marked FREE_PRUNED, and two marked rectangles, which no longer hold one another,
// are not compared again. The same result either way.
void prune(std::vector<FreeRect>& list, bool tracked = false);

// Joins rectangles that share a whole edge, unless the union would overlap a defect.
// At most MERGE_MAX_PASSES unions per call. Tracked (as for prune, and always with the same
// defects): a call that ends with nothing left to join marks every rectangle FREE_MERGED, and
// two marked rectangles are not compared again. The same result either way.
void merge(std::vector<FreeRect>& list, const std::vector<Defect>& defects, bool tracked = false);
inline constexpr unsigned char FREE_PRUNED = 1, FREE_MERGED = 2;

// prune and then merge, both tracked: the same list and marks.
void pruneAndMerge(std::vector<FreeRect>& list, const std::vector<Defect>& defects);
// The same, for a list whose last `added` rectangles were just appended: the common case, every
// other rectangle marked and the new ones unmarked, is settled in one pass over the list.
void pruneAndMerge(std::vector<FreeRect>& list, const std::vector<Defect>& defects, std::size_t added);

// Score of a w x h part in r under the placement rule; lower is better.
// Inline: the fit search scores every rectangle that takes a unit.
inline double scoreRect(const FreeRect& r, double w, double h, PlacementRule placement) {
  const double dw = r.w - w, dh = r.h - h;
  switch (placement) {
    case PlacementRule::BSSF: return std::min(dw, dh);
    case PlacementRule::BLSF: return std::max(dw, dh);
    case PlacementRule::BL: return r.y * BL_ROW_WEIGHT + r.x;
    case PlacementRule::BAF: break;
  }
  return r.w * r.h - w * h;
}

// Whether the split after a w x h part at r's top-left corner cuts along the part's bottom
// across the whole rectangle first.
// Inline: a commit and its fork test ask every split rule.
inline bool splitsHorizontally(const FreeRect& r, double w, double h, SplitRule rule) {
  const double dw = r.w - w, dh = r.h - h;
  switch (rule) {
    case SplitRule::FORCE_H: return true;
    case SplitRule::FORCE_V: return false;
    case SplitRule::SAS: return r.w < r.h;
    case SplitRule::LAS: return r.w >= r.h;
    case SplitRule::LLAS: return dw >= dh;
    case SplitRule::MINAS: return dw * h <= w * dh;
    case SplitRule::SLAS: break;
  }
  return dw < dh;
}

// The free remnants of r after a w x h part at its top-left corner: right one first.
std::vector<FreeRect> splitRect(const FreeRect& r, double w, double h, double kerf, SplitRule rule);
// The same remainders appended to `out`, with no list of their own. Inline: every commit splits.
inline void splitRectInto(const FreeRect& r, double w, double h, double kerf, SplitRule rule,
                          std::vector<FreeRect>& out) {
  const bool horiz = splitsHorizontally(r, w, h, rule);
  const double rw = r.w - w - kerf, th = r.h - h - kerf;
  if (rw > EPS) out.push_back(FreeRect{r.x + w + kerf, r.y, rw, horiz ? h : r.h, std::nullopt});
  if (th > EPS) out.push_back(FreeRect{r.x, r.y + h + kerf, horiz ? r.w : w, th, std::nullopt});
}

// The area of the largest rectangle of the list (the greatest w * h), 0 for none.
double largestArea(const std::vector<FreeRect>& list);

// Debug check: every rectangle inside the box and larger than EPS both ways.
bool freeListInside(const std::vector<FreeRect>& list, double x0, double y0, double x1, double y1);

}  // namespace plankora
