#pragma once
// The free space left around the parts of a slab, as large non-overlapping rectangles. It
// reports offcuts and never steers the packing.
#include <vector>

#include "measures/box.hpp"
#include "units/types.hpp"

namespace plankora {

// One sweep over the grid of part edges: rows first (flip false) or columns first (flip true).
// Every placement's box is grown by the kerf on all four sides.
std::vector<FreeRect> freeAroundOne(const Box& box, const std::vector<Placement>& placements,
                                    double kerf, bool flip);

// Both sweeps; the one whose largest rectangle is larger wins, rows first on a tie.
std::vector<FreeRect> freeAround(const Box& box, const std::vector<Placement>& placements,
                                 double kerf);

// The area of the largest rectangle freeAround returns, without making the list.
double largestFreeArea(const Box& box, const std::vector<Placement>& placements, double kerf);

}  // namespace plankora
