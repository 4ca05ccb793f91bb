#pragma once
// The safety check run before a result is shown: parts outside their slab, over a defect
// (unless a hole of the part removes it) and overlapping. It changes nothing.
#include <string>
#include <vector>

#include "measures/box.hpp"
#include "units/types.hpp"

namespace plankora {

// The rectangles a part really occupies: an L is its two bands, so that its notch never counts
// as covered; everything else is its whole box.
std::vector<Box> subRects(const Placement& p);

// Issue texts of all layouts, each distinct text once, in the order first found. Slabs are named
// by their position in the list, from 1.
std::vector<std::string> validateAll(const std::vector<SlabLayout>& layouts);

}  // namespace plankora
