#pragma once
// The slab packing loop: one slab, one configuration, greedy first-fit over an ordered unit list.
#include <memory>
#include <vector>

#include "units/types.hpp"

namespace plankora {

// Most placements one slab takes; bounds a call.
inline constexpr int PACK_MAX_STEPS = 3000;

// Packs `slab` with `units` in the given order under `cfg`. Every unit placed is removed
// from `units`, so that afterwards it holds the units left over, in their order. Units count as
// interchangeable when their typeKeys and sizes are equal.
SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, const PackConfig& cfg);

// The same, with `types` giving each unit's interchangeability class (equal exactly when the
// typeKeys are equal, numbered from 0); kept in step with `units`.
SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, std::vector<int>& types, const PackConfig& cfg);

// Which of the defect settings a packing read: a packing that did not read one comes out the
// same under its other value.
struct PackReads {
  bool defectSplit = false;  // the free list was split around defects, or a part was set over one
  bool holeAnchor = false;   // a part's hole was tried over a defect
  bool cutsLeft = false;     // a part sits in a notch and its cuts were not planned (see packSheetOf)
  // A part was set in a pocket region. Those regions are tried only for a part no rectangle
  // takes, so a packing under the pocket switch that set none comes out the same without it.
  bool pocketRegion = false;
};

// Packings of one list on one slab that differ in their placement and split rules alone take the
// same course up to the first step where their rules would put the part elsewhere or split its
// rectangle otherwise: which unit a step takes does not depend on either rule. A packing given
// forks keeps its state where another of the wanted pairs of rules parts from it (and at its end,
// for a pair that never does), and a later packing under that pair goes on from there rather
// than from the start: the same packing for less work. A course is named by the identity of the
// slab and the lists and by the configuration's other fields, so the slab and the lists must stay
// alive and unchanged while the PackForks lives (its courses remember what was packed).
class PackForks {
 public:
  // `configs`: the configurations later packings may ask for (their placement and split rules).
  explicit PackForks(const std::vector<PackConfig>& configs);
  ~PackForks();
  PackForks(const PackForks&) = delete;
  PackForks& operator=(const PackForks&) = delete;
  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The same packing, leaving the list alone; when `placed` is given it comes back with one flag
// per unit of the list, set for those the slab took; `reads`, when given, says what it read.
// Without `planCuts` a packing with a part in a notch comes back without cuts (their stage plan
// is most of such a packing's cost, and only a chosen packing's cuts are read); `reads` then
// says so. With `bigFree` the packing comes back without its free list and with no cuts but a
// notch's planned ones (when `planCuts` asks for them), and `*bigFree` is
// the area of its largest free rectangle (the greatest w * h along its free list, 0 for none):
// a packing kept only to be weighed reads no more, and its free list and cuts are not copied out.
SheetPack packSheetOf(const PoolSlab& slab, const std::vector<UnitRef>& units, const std::vector<int>& types,
                      const PackConfig& cfg, std::vector<char>* placed = nullptr, PackReads* reads = nullptr,
                      PackForks* forks = nullptr, bool planCuts = true, double* bigFree = nullptr);

}  // namespace plankora
