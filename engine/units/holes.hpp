#pragma once
// Parts with holes over defects: a defect that lies wholly inside a hole (with a margin) is cut
// away with the hole, so such a part may be set over it.
#include <optional>
#include <vector>

#include "units/types.hpp"

namespace plankora {

// The holes of a placed single part in slab coordinates, in the order of its holes; holes
// without size or reaching outside the part are left out. Empty for a block.
std::vector<HoleRect> holeRects(const Placement& p);
// The same into `out`, which keeps its storage.
void holeRectsInto(const Placement& p, std::vector<HoleRect>& out);

// True when the defect lies inside one of the holes, HOLE_MARGIN inside its test box.
bool defectInHole(const Defect& d, const std::vector<HoleRect>& holes);

// The best position that puts one of the unit's holes over a defect of the slab, clear of the
// parts placed so far (a kerf apart) and of every other defect it does not also cover (an L's
// notch may hold one).
// `anchorRead` is set when the hole anchor took part in the search.
// `failedWith`: when the same search found nothing while only the first `failedWith` of the
// parts were placed, the positions it tried then are not tried again (more parts placed only
// take positions away); 0 when nothing is known.
std::optional<FitChoice> bestOverDefect(const Unit& unit, const PoolSlab& slab, const std::vector<Placement>& placed,
                                        const PackConfig& cfg, bool* anchorRead = nullptr,
                                        std::size_t failedWith = 0);

// Takes a part set over a defect out of the free list: every rectangle its kerf-grown box hits
// is replaced by what subtractDefect leaves of it, in one style for all.
// `tracked`: the list's prune calls are tracked ones (see prune).
void carveOut(std::vector<FreeRect>& free, const Placement& p, double kerf, DefectSplit style, bool tracked = false);

}  // namespace plankora
