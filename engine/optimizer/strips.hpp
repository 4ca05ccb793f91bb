#pragma once
// Strip patterns, the unit orderings of the configuration grid, layout copies and elimination.
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "optimizer/packsheet.hpp"
#include "optimizer/sideindex.hpp"
#include "units/types.hpp"

namespace plankora {

// A comparison of two units: negative puts `a` first.
using SortCmp = double (*)(const Unit& a, const Unit& b);

// The five orderings of the configuration grid, indexed by SortRule (names in SORT_NAMES).
extern const std::array<SortCmp, 5> SORT_CMP;

// Sorts by the rule, ties by box area descending, remaining ties keep list order.
void sortUnits(std::vector<UnitRef>& units, SortRule rule);

// Shelf strips across a sound slab; `along` "x" runs strips along the length.
SheetPack packStrips(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o,
                     Strips along);

// The same, the list's sides read from `index` (built over `units`, left as it was found); not
// `whole`, it comes back with its placements alone (stripsFree and the stage plan's cuts of
// them give the rest).
SheetPack packStrips(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o, Strips along,
                     SideIndex& index, bool whole = true);

// The free space of a strip pattern.
std::vector<FreeRect> stripsFree(const PoolSlab& sheet, const std::vector<Placement>& placements, const PackConfig& o);
// Its largest rectangle's area, without the list.
double stripsLargestFree(const PoolSlab& sheet, const std::vector<Placement>& placements, const PackConfig& o);

FreeRect copyRect(const FreeRect& f);
SlabLayout cloneL(const SlabLayout& L);

// Places units into the free space of laid-out slabs; returns those that found no place.
std::vector<UnitRef> placeInto(const std::vector<UnitRef>& units, std::vector<SlabLayout>& layouts,
                               const PackConfig& o);


// Empties lightly used slabs into the others while all of their units fit; works on clones.
std::vector<SlabLayout> eliminate(const std::vector<SlabLayout>& layouts, const PackConfig& o,
                                  bool keepDefective, int lim);

}  // namespace plankora
