#pragma once
// Compaction of a sound slab: the parts of each chain of cuts are pulled to its start, so that
// the waste gathers into one larger piece at its end.
#include "units/types.hpp"

namespace plankora {

// True when the layout was compacted (placements, free and cuts replaced); false when it was
// left exactly as it was. lim is the stage limit, 0 for none.
bool compactSlab(SlabLayout& L, double kerf, double trim, int lim);

}  // namespace plankora
