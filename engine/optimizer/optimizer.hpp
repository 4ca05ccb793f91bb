#pragma once
// The slab-by-slab optimizer: the pool is filled front to back, each slab getting the best
// packing the configuration grid, the strip patterns and the rescue pass can find.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <optional>
#include <unordered_map>
#include <vector>

#include "optimizer/packsheet.hpp"
#include "optimizer/pool.hpp"
#include "optimizer/sideindex.hpp"
#include "units/tolerances.hpp"
#include "units/types.hpp"

namespace plankora {

// What the run driver steps: work in time slices, then one finalisation.
class Optimizer {
 public:
  virtual ~Optimizer() = default;
  virtual StepReport step(double ms) = 0;
  virtual TrialResult finalize() = 0;
};

// The configuration grid of a run: sort, placement, split rule, defect split, defect plan and
// hole anchor, nested in that order.
std::vector<PackConfig> configGrid(const RunSettings& st, bool anyDefect, bool anyHoles);

// Packings made in one run, for its trials to share (see optimizer.cpp).
struct PackMemo;
std::shared_ptr<PackMemo> packMemo();
size_t packsServed(const PackMemo& memo);  // packings served again rather than made

class RawOptimizer : public Optimizer {
 public:
  RawOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
               const RunSettings& st);
  // The same on units already built from the rows; units are never changed, so runs may share them.
  // `memo`, when given, is shared with the other optimizers of the run, on the same units.
  RawOptimizer(std::vector<UnitRef> units, const std::vector<SheetDef>& sheetDefs, const RunSettings& st,
               std::shared_ptr<PackMemo> memo = nullptr);
  // The same on a pool already built from the slab types under these settings (see buildPool);
  // slabs are never changed, so the trials of a run share theirs.
  RawOptimizer(std::vector<UnitRef> units, std::vector<SlabRef> pool, const RunSettings& st,
               std::shared_ptr<PackMemo> memo = nullptr);
  StepReport step(double ms) override;
  TrialResult finalize() override;

  // One slab decision; false when nothing is left to place or no slab is left.
  bool oneSlab();

  const std::vector<PackConfig>& grid() const { return grid_; }
  const std::vector<SlabRef>& pool() const { return pool_; }
  const std::vector<UnitRef>& oversize() const { return oversize_; }
  const std::vector<UnitRef>& remaining() const;
  const std::vector<SlabLayout>& layouts() const { return layouts_; }
  // Packings weighed so far (grid, strips and rescue), for tests that tell which searches ran.
  size_t considered() const { return considered_; }

 private:
  friend struct PackMemo;
  // A packing with the two figures every comparison reads; shared by repeats.
  struct Packed {
    SheetPack pack;
    // Free space and cuts kept as well: a packing kept for the run, or one whose cuts were left
    // to plan, holds its placements alone, and only a decision's winner reads the rest, which is
    // then made again.
    bool whole = true;
    double used = 0;     // stone area placed
    // Area of the largest free rectangle; a strip pattern's, kept without its free space, once asked.
    mutable std::optional<double> bigFree;
    // Its stage count on the decision's slab, once asked: a stored packing is considered again
    // for every configuration it serves, and it is only ever asked again for slabs of the same
    // size and defects, with the run's kerf and trim.
    mutable std::optional<double> stages;
    // The count is exact below this; at or above it, it says only that the count is no less.
    // Under a stage limit it is first asked below the limit + 1, and made exact when a tie asks.
    mutable double stagesBound = INF;
    // The best it was last weighed against and did not beat (see consider).
    mutable uint64_t weighedAgainst = 0;
  };
  struct Candidate {
    std::shared_ptr<const Packed> packed;
    PackConfig cfg;
    // The list it was packed from, while the decision lasts (none for a strip pattern).
    const std::vector<UnitRef>* units = nullptr;
    const std::vector<int>* types = nullptr;
    // Names this best among every best of the process: a repeat weighed against it loses again.
    uint64_t serial = 0;
    const SheetPack& pack() const { return packed->pack; }
  };
  // Packings come from a pool of their shared blocks (see optimizer.cpp).
  template <class... A>
  static std::shared_ptr<Packed> newPacked(A&&... a);
  // `bigFree`, when given, is the packing's largest free area, for a pack that came without its free list.
  static std::shared_ptr<const Packed> measure(SheetPack&& pack, bool whole = true,
                                               std::optional<double> bigFree = std::nullopt);
  // Its stage count, exact when below `bound` (see stagesBelow).
  double stagesOfPacked(const Packed& p, const PoolSlab& slab, double bound = INF) const;
  bool withinLimit(const Packed& p, const PoolSlab& slab) const { return stagesOfPacked(p, slab, lim_ + 1.0) <= lim_; }
  double bigFreeOf(const Packed& p, const PoolSlab& slab) const;
  bool better(const Packed& c, const Packed& best, const PoolSlab& slab) const;
  // A packing only becomes a candidate (its own reference and configuration) when it wins.
  // A stored packing comes round again for every configuration it serves; against the same best
  // it loses again (the comparison reads the two packings, the slab and the trial's limit alone).
  // That test is inline, as most of a defective slab's asks end there.
  void consider(const std::shared_ptr<const Packed>& packed, const PackConfig& cfg, const PoolSlab& slab,
                std::optional<Candidate>& best, const std::vector<UnitRef>* units = nullptr,
                const std::vector<int>* types = nullptr) const {
    ++considered_;
    if (packed->pack.placements.empty()) return;
    if (best && packed->weighedAgainst == best->serial) return;
    weigh(packed, cfg, slab, best, units, types);
  }
  void weigh(const std::shared_ptr<const Packed>& packed, const PackConfig& cfg, const PoolSlab& slab,
             std::optional<Candidate>& best, const std::vector<UnitRef>* units, const std::vector<int>* types) const;
  void layOut(const Candidate& c);
  StepReport report() const;

  // One list of the grid or the strips for this decision, as the packer takes it.
  struct List {
    std::vector<UnitRef> units;
    std::vector<int> types;
    std::vector<uint32_t> ranks;  // each unit's place among its key's members
    std::vector<double> shorter, longer;  // each unit's sides, as SideIndex reads them
    // What the list was made under; kept from decision to decision while it holds.
    bool built = false, capped = false, grown = false;
    double area = 0;
  };
  // A stretch of one order holding units of one key, ranks [start, start + len) within the key.
  struct Run {
    int key;
    uint32_t start, len;
  };
  // What the constructor works out from the units, the slabs' sizes and the trim alone: the
  // trials of a run share one, as they share their units (see prepare).
  struct Prepared {
    std::vector<UnitRef> oversize, remaining;
    std::vector<int> keyOf;
    std::vector<uint32_t> rankOf;
    std::vector<std::vector<uint32_t>> members;
    std::vector<double> stone, shorter, longer;
    std::unordered_map<const Unit*, uint32_t> indexOf;
    std::vector<std::vector<Run>> orders;
    bool anyHoles = false;
  };
  static std::shared_ptr<const Prepared> prepare(const std::vector<UnitRef>& units,
                                                 const std::vector<std::pair<double, double>>& sizes, double trim);
  // The memo's, when it was made from the same; else made for this optimizer alone.
  static std::shared_ptr<const Prepared> preparedFor(PackMemo* memo, const std::vector<UnitRef>& units,
                                                     const std::vector<std::pair<double, double>>& sizes, double trim);
  uint64_t capOf(int key, double slabArea) const;  // most units of the key one slab of that area takes
  void listOf(size_t order, bool capped, double slabArea, List& out);
  void updateList(size_t order, bool capped, double slabArea);  // brings lists_[order] up to date
  void rebuildRemaining() const;

  struct Decision;
  // A moved-up order of the rescue (see planRescue).
  struct RescueOrder {
    std::vector<UnitRef> units;
    std::vector<int> types;
    int name = 0;
  };
  // A decision's working lists, kept from one to the next for their room: its rows of stored
  // packings, the rescue's moved-up orders and its asks (see Decision).
  struct Room {
    std::vector<std::vector<uint32_t>> rows;
    std::vector<std::pair<uint32_t, uint32_t>> written;  // the rows' places the last decision set
    std::vector<std::vector<std::vector<RescueOrder>>> orders;
    std::vector<std::pair<const PackConfig*, const RescueOrder*>> rescue;
  };
  Room room_;
  void beginDecision(Decision& d);  // brings the lists up to date for the next slab
  void planRescue(Decision& d);

  RunSettings st_;
  std::shared_ptr<PackMemo> memo_;
  std::vector<UnitRef> units_;
  std::vector<SlabRef> pool_;
  std::vector<PackConfig> grid_;
  std::vector<UnitRef> oversize_;
  mutable std::vector<UnitRef> remaining_;  // brought up to date on demand
  mutable bool remainingStale_ = false;
  std::vector<SlabLayout> layouts_;
  size_t next_ = 0;
  size_t unitCount_ = 0;
  size_t left_ = 0;  // units still to place
  size_t decisions_ = 0;  // slab decisions begun
  int lim_ = 0;
  bool anyDefect_ = false;  // some pool slab has a defect
  bool lastDecision_ = true;
  // Interchangeable units (one typeKey) are taken in remaining order, and every order below
  // keeps them in it: the units left of a key are always the last of its members.
  // The shared preparation holds them per unit of units_: keyOf, rankOf (its place among its
  // key's members), shorter and longer (its sides, as SideIndex reads them), indexOf; and per key:
  // members (units in remaining order) and stone (stone area of one unit).
  std::shared_ptr<const Prepared> prep_;
  std::vector<uint32_t> taken_;  // per key: members laid out so far
  // The remaining list in the grid's sort orders and the two strip orders, made once as runs:
  // a stable sort of what is left equals what is left of the stable sort.
  std::vector<std::vector<Run>> orders_;
  std::vector<List> lists_;  // per order, as the last decision had it
  // Stage counts of this slab decision's packings, by layout; looked up, never walked.
  struct Stages {
    double count, bound;  // as Packed::stages and stagesBound
  };
  // Open addressing in one flat table; each layout's parts are kept as boxes (their bits), turns
  // and typeKeys in one list, and both are emptied for the next decision with their room kept:
  // a key made of the parts' bytes, and a node, cost more than the lookup.
  class StageMemo {
   public:
    static uint64_t hashOf(const std::vector<Placement>& layout);
    Stages* find(const std::vector<Placement>& layout, uint64_t hash);
    Stages& put(const std::vector<Placement>& layout, uint64_t hash, const Stages& s);  // one not yet in
    void clear();

   private:
    struct Part {
      uint64_t box[4];
      bool rot;
      const std::string* type;  // the unit's typeKey; units outlive the run
    };
    struct Slot {
      uint64_t hash = 0;
      size_t at = 0, n = 0;  // the layout's parts: parts_[at, at + n)
      Stages s{0, 0};
      bool used = false;
    };
    bool same(const Slot& slot, const std::vector<Placement>& layout) const;
    void grow();
    std::vector<Slot> slots_ = std::vector<Slot>(64);  // a power of two in size, at most half full
    size_t used_ = 0;
    std::vector<Part> parts_;
  };
  mutable StageMemo stageMemo_;
  mutable size_t considered_ = 0;
  // Working room kept from decision to decision: layOut's units per key, and the strips' side indexes.
  std::vector<std::pair<int, size_t>> perKey_;
  std::vector<uint32_t> keySlot_;  // per key: 1 + its place in perKey_, 0 when not counted
  std::vector<SideIndex> sides_;
};

std::unique_ptr<RawOptimizer> rawOptimizer(const std::vector<PieceDef>& pieceDefs,
                                           const std::vector<SheetDef>& sheetDefs, const RunSettings& st);
std::unique_ptr<RawOptimizer> rawOptimizer(std::vector<UnitRef> units, const std::vector<SheetDef>& sheetDefs,
                                           const RunSettings& st, std::shared_ptr<PackMemo> memo = nullptr);
std::unique_ptr<RawOptimizer> rawOptimizer(std::vector<UnitRef> units, std::vector<SlabRef> pool,
                                           const RunSettings& st, std::shared_ptr<PackMemo> memo = nullptr);

// Compacts every slab of the layouts (see compactSlab).
void compactAll(std::vector<SlabLayout>& layouts, double kerf, double trim, int lim);

// Rebuilds the reported free space of a defective slab from its placements, with each defect
// cut out in the direction that keeps the larger piece whole.
std::vector<FreeRect> defectiveOffcuts(const SlabLayout& L, double kerf, double trim);

}  // namespace plankora
