#pragma once
// Parts with holes over defects: a defect that lies wholly inside a hole (with a margin) is cut
// away with the hole, so such a part may be set over it.
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The over-defect search of one packing, on one slab under one configuration, with units told
// apart by a key that interchangeable units share (the same sizes, turns and holes). What
// depends on the unit and the slab alone, the holes of each orientation and the ranges in which
// each hole holds each defect, is worked out once per key, and kept for the next packing of the
// same list (`all`, `keyOf`) on an equal slab under the same trim. The slab, the configuration
// and the lists must outlive the search.
class OverDefectSearch {
 public:
  // `listSerial`, when not 0, names a span in which the lists stay alive and unchanged (the
  // packer's forks): work kept under the same serial for the same lists is theirs without
  // comparing every unit and key.
  OverDefectSearch(const PoolSlab& slab, const PackConfig& cfg, const std::vector<UnitRef>* all = nullptr,
                   const std::vector<int>* keyOf = nullptr, std::uint64_t listSerial = 0);
  ~OverDefectSearch();
  OverDefectSearch(const OverDefectSearch&) = delete;
  OverDefectSearch& operator=(const OverDefectSearch&) = delete;
  // bestOverDefect for a unit of the given key.
  std::optional<FitChoice> best(const Unit& unit, std::size_t key, const std::vector<Placement>& placed,
                                bool* anchorRead = nullptr, std::size_t failedWith = 0);
  // False when no unit of the list has a hole, so best finds nothing for any of them and reads
  // nothing; true when unknown (no list given). Worked out with the kept work, once per list.
  bool anyHoles() { return !all_ || !keyOf_ || !holedPositions().empty(); }
  // The positions of the list, ascending, whose units best may set over a defect: those of a key
  // that some unit of the list with a hole has. For the others it finds nothing and reads
  // nothing. Empty without a list.
  const std::vector<std::uint32_t>& holedPositions();

 private:
  struct Memo;
  static Memo& threadMemo();
  // `deferred`: a list without a holed unit is only noted (see noHoles_).
  void bind(bool deferred);

  const PoolSlab& slab_;
  const PackConfig& cfg_;
  const std::vector<UnitRef>* all_;
  const std::vector<int>* keyOf_;
  std::uint64_t listSerial_;
  Memo* memo_ = nullptr;        // the thread's, or own_ while the thread's is in use
  std::unique_ptr<Memo> own_;
  bool bound_ = false;
  // The list has no unit with a hole: best finds nothing for its units, so no work is kept for it
  // and the work kept for another list stays for that list's next packing.
  bool noHoles_ = false;
  const std::vector<std::uint32_t>* holed_ = nullptr;  // holedPositions, once bound
};

// Takes a part set over a defect out of the free list: every rectangle its kerf-grown box hits
// is replaced by what subtractDefect leaves of it, in one style for all.
// `tracked`: the list's prune calls are tracked ones (see prune).
void carveOut(std::vector<FreeRect>& free, const Placement& p, double kerf, DefectSplit style, bool tracked = false);

}  // namespace plankora
