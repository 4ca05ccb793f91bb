#pragma once
// Strip patterns, the unit orderings of the configuration grid, layout copies and elimination.
#include <array>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "optimizer/packsheet.hpp"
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

// Each unit's shorter and longer side (the least over its orientations) as a tree of minima
// over the positions of a list: finds the first unit from a position on that could fit by size.
// Units marked placed hold infinities until unmarked.
class SideIndex {
 public:
  void build(const std::vector<UnitRef>& units);
  // From the sides worked out already, per position; both lists must outlast the index's use.
  void build(const std::vector<double>& s, const std::vector<double>& l);
  static void sidesOf(const Unit& u, double& s, double& l);
  // The first unmarked position from `from` on whose sides are within `s` and `l`, or npos.
  size_t first(size_t from, double s, double l) const;
  void mark(size_t i);
  void unmarkAll();
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  void pull(size_t v);
  void set(size_t i, double s, double l);
  size_t find(size_t v, size_t lo, size_t hi, size_t from, double s, double l) const;
  size_t n_ = 1;
  std::vector<double> s_, l_;           // tree nodes, leaves from n_
  const std::vector<double>* leaves_ = nullptr;  // the leaves as built
  const std::vector<double>* leavesL_ = nullptr;
  std::vector<double> own_, ownL_;
  std::vector<size_t> marked_;
};

// The same, the list's sides read from `index` (built over `units`, left as it was found).
SheetPack packStrips(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o, Strips along,
                     SideIndex& index);

FreeRect copyRect(const FreeRect& f);
SlabLayout cloneL(const SlabLayout& L);

// Places units into the free space of laid-out slabs; returns those that found no place.
std::vector<UnitRef> placeInto(const std::vector<UnitRef>& units, std::vector<SlabLayout>& layouts,
                               const PackConfig& o);


// Empties lightly used slabs into the others while all of their units fit; works on clones.
std::vector<SlabLayout> eliminate(const std::vector<SlabLayout>& layouts, const PackConfig& o,
                                  bool keepDefective, int lim);

}  // namespace plankora
