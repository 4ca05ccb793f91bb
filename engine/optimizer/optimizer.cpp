#include "optimizer/optimizer.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "measures/freespace.hpp"
#include "optimizer/strips.hpp"
#include "sawplan/compact.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/tolerances.hpp"
#include "units/units.hpp"

namespace plankora {

std::vector<PackConfig> configGrid(const RunSettings& st, bool anyDefect, bool anyHoles) {
  using S = SplitRule;
  std::vector<SplitRule> splits;
  if (st.cutDir == "length")
    splits = {S::FORCE_V};
  else if (st.cutDir == "width")
    splits = {S::FORCE_H};
  else
    splits = {S::SLAS, S::LLAS, S::SAS, S::LAS, S::MINAS, S::FORCE_H, S::FORCE_V};
  std::vector<DefectSplit> dsplits{DefectSplit::V};
  std::vector<DefectPlan> plans{DefectPlan::split};
  std::vector<HoleAnchor> anchors{HoleAnchor::center};
  if (anyDefect) {
    dsplits.push_back(DefectSplit::H);
    plans.push_back(DefectPlan::keep);
    if (anyHoles) anchors.push_back(HoleAnchor::flush);
  }
  const SortRule sorts[] = {SortRule::areaDesc, SortRule::maxSideDesc, SortRule::widthDesc, SortRule::heightDesc,
                            SortRule::periDesc};
  const PlacementRule placements[] = {PlacementRule::BAF, PlacementRule::BSSF, PlacementRule::BLSF, PlacementRule::BL};
  std::vector<PackConfig> grid;
  for (SortRule sr : sorts)
    for (PlacementRule pl : placements)
      for (SplitRule sp : splits)
        for (DefectSplit ds : dsplits)
          for (DefectPlan dp : plans)
            for (HoleAnchor ha : anchors) {
              PackConfig c;
              c.sort = sr;
              c.placement = pl;
              c.splitRule = sp;
              c.defectSplit = ds;
              c.defectPlan = dp;
              c.holeAnchor = ha;
              c.kerf = st.kerf;
              c.trim = st.trim;
              c.holesFirst = st.holesFirst;
              c.pocket = st.pocket;
              grid.push_back(std::move(c));
            }
  return grid;
}

RawOptimizer::RawOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
                           const RunSettings& st)
    : RawOptimizer(buildUnits(pieceDefs, st), sheetDefs, st) {}

RawOptimizer::RawOptimizer(std::vector<UnitRef> units, const std::vector<SheetDef>& sheetDefs, const RunSettings& st,
                           std::shared_ptr<PackMemo> memo)
    : RawOptimizer(std::move(units), buildPool(sheetDefs, st), st, std::move(memo)) {}

RawOptimizer::RawOptimizer(std::vector<UnitRef> units, std::vector<SlabRef> pool, const RunSettings& st,
                           std::shared_ptr<PackMemo> memo)
    : st_(st), memo_(std::move(memo)), units_(std::move(units)), pool_(std::move(pool)) {
  bool anyDefect = false;
  for (const SlabRef& s : pool_) anyDefect = anyDefect || !s->defects.empty();
  anyDefect_ = anyDefect;

  // Whether a unit fits some slab depends on the slab's size alone.
  std::vector<std::pair<double, double>> sizes;
  for (const SlabRef& s : pool_) sizes.emplace_back(s->w, s->h);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  prep_ = preparedFor(memo_.get(), units_, sizes, st.trim);
  const Prepared& pr = *prep_;
  oversize_ = pr.oversize;
  remaining_ = pr.remaining;
  orders_ = pr.orders;
  unitCount_ = units_.size();
  left_ = remaining_.size();
  taken_.assign(pr.members.size(), 0);
  grid_ = configGrid(st, anyDefect, pr.anyHoles);
  lists_.resize(orders_.size());
  lim_ = st.maxStages > 0 ? st.maxStages : 0;
}

uint64_t RawOptimizer::capOf(int key, double slabArea) const {
  // The packer takes the units of a key front to back, and one slab holds no more of them than
  // their stone fits in its area; the ones beyond are never tried, so a list leaves them out.
  // The margin covers the fit tolerance.
  const double stone = prep_->stone[static_cast<size_t>(key)];
  if (stone > 0) {
    const double most = std::floor(slabArea * (1 + 1e-6) / stone) + 2;
    if (most < 4e9) return static_cast<uint64_t>(most);
  }
  return UINT64_MAX;
}

void RawOptimizer::listOf(size_t order, bool capped, double slabArea, List& out) {
  // A list never holds more than the units left: room for them all is made once, not grown.
  if (out.units.capacity() < left_) {
    out.units.reserve(left_);
    out.types.reserve(left_);
    out.ranks.reserve(left_);
    out.shorter.reserve(left_);
    out.longer.reserve(left_);
  }
  out.units.clear();
  out.types.clear();
  out.ranks.clear();
  out.shorter.clear();
  out.longer.clear();
  std::vector<Run>& runs = orders_[order];
  size_t kept = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const Run r = runs[i];
    const uint64_t from = taken_[static_cast<size_t>(r.key)];
    uint64_t to = uint64_t{r.start} + r.len;
    if (to <= from) continue;  // laid out: the run is dropped for good
    runs[kept++] = r;
    // A cap is at least 2, so it cuts nothing within two of the key's first unit left.
    if (capped && to > from + 2) {
      const uint64_t most = capOf(r.key, slabArea);
      if (most != UINT64_MAX) to = std::min(to, from + most);
    }
    const std::vector<uint32_t>& m = prep_->members[static_cast<size_t>(r.key)];
    for (uint64_t q = std::max<uint64_t>(r.start, from); q < to; ++q) {
      out.units.push_back(units_[m[q]]);
      out.types.push_back(r.key);
      out.ranks.push_back(static_cast<uint32_t>(q));
      out.shorter.push_back(prep_->shorter[m[q]]);
      out.longer.push_back(prep_->longer[m[q]]);
    }
  }
  runs.resize(kept);
}

void RawOptimizer::updateList(size_t order, bool capped, double slabArea) {
  List& l = lists_[order];
  // A list made under the same cap loses only the units laid out since, as long as no key it
  // cut short has had units taken (its cut would now let later ones in).
  if (l.built && l.capped == capped && l.area == slabArea && !l.grown) {
    // The units kept move up over those laid out, which end at the back and are dropped there:
    // a swap moves a unit without the release a move into a laid-out unit's place asks.
    const size_t n = l.units.size();
    const uint32_t* taken = taken_.data();
    int* types = l.types.data();
    uint32_t* ranks = l.ranks.data();
    size_t i = 0;
    while (i < n && ranks[i] >= taken[static_cast<size_t>(types[i])]) ++i;
    size_t kept = i;
    if (i < n) {
      UnitRef* units = l.units.data();
      double* shorter = l.shorter.data();
      double* longer = l.longer.data();
      for (++i; i < n; ++i) {
        if (ranks[i] < taken[static_cast<size_t>(types[i])]) continue;
        units[kept].swap(units[i]);
        types[kept] = types[i];
        ranks[kept] = ranks[i];
        shorter[kept] = shorter[i];
        longer[kept] = longer[i];
        ++kept;
      }
    }
    l.units.resize(kept);
    l.types.resize(kept);
    l.ranks.resize(kept);
    l.shorter.resize(kept);
    l.longer.resize(kept);
    return;
  }
  listOf(order, capped, slabArea, l);
  l.built = true;
  l.capped = capped;
  l.area = slabArea;
  l.grown = false;
}

void RawOptimizer::rebuildRemaining() const {
  if (!remainingStale_) return;
  remaining_.clear();
  for (size_t i = 0; i < units_.size(); ++i) {
    const size_t k = static_cast<size_t>(prep_->keyOf[i]);
    if (!prep_->members[k].empty() && prep_->rankOf[i] >= taken_[k]) remaining_.push_back(units_[i]);
  }
  remainingStale_ = false;
}

const std::vector<UnitRef>& RawOptimizer::remaining() const {
  rebuildRemaining();
  return remaining_;
}

double RawOptimizer::stagesOfPacked(const Packed& p, const PoolSlab& slab, double bound) const {
  // A count is an answer below its own bound, and at or above it for any bound not above its own.
  auto answers = [bound](double count, double own) { return count < own || own >= bound; };
  if (p.stages && answers(*p.stages, p.stagesBound)) return *p.stages;
  // Many configurations lay the slab out identically; the stage plan depends only on the boxes
  // and on what each unit is, which its typeKey names. Layouts are alike when their parts have
  // boxes of the same bits, the same turns and typeKeys, in the same order.
  const std::vector<Placement>& layout = p.pack.placements;
  const uint64_t hash = StageMemo::hashOf(layout);
  Stages* known = stageMemo_.find(layout, hash);
  if (!known || !answers(known->count, known->bound)) {
    const Stages got{stagesBelow(slab, layout, st_.kerf, st_.trim, bound), bound};
    if (!known)
      known = &stageMemo_.put(layout, hash, got);
    else
      *known = got;
  }
  p.stages = known->count;
  p.stagesBound = known->bound;
  return *p.stages;
}

namespace {
uint64_t bitsOfSide(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
}  // namespace

uint64_t RawOptimizer::StageMemo::hashOf(const std::vector<Placement>& layout) {
  // Of the parts' corners and turns: layouts alike in those but not in sizes are rare, and
  // they are told apart by the comparison.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ layout.size();
  for (const Placement& q : layout) {
    h = (h ^ bitsOfSide(q.x) ^ (q.rot ? 0x5bd1e995u : 0u)) * 0xFF51AFD7ED558CCDull;
    h = (h ^ (h >> 31) ^ bitsOfSide(q.y)) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
  }
  return h ^ (h >> 32);
}

bool RawOptimizer::StageMemo::same(const Slot& slot, const std::vector<Placement>& layout) const {
  if (slot.n != layout.size()) return false;
  const Part* part = parts_.data() + slot.at;
  for (const Placement& q : layout) {
    const Part& k = *part++;
    if (k.box[0] != bitsOfSide(q.x) || k.box[1] != bitsOfSide(q.y) || k.box[2] != bitsOfSide(q.w) ||
        k.box[3] != bitsOfSide(q.h) || k.rot != q.rot)
      return false;
    if (k.type != &q.unit->typeKey && *k.type != q.unit->typeKey) return false;
  }
  return true;
}

RawOptimizer::Stages* RawOptimizer::StageMemo::find(const std::vector<Placement>& layout, uint64_t hash) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) return nullptr;
    if (s.hash == hash && same(s, layout)) return &s.s;
  }
}

RawOptimizer::Stages& RawOptimizer::StageMemo::put(const std::vector<Placement>& layout, uint64_t hash,
                                                   const Stages& got) {
  if (2 * (used_ + 1) > slots_.size()) grow();
  const size_t mask = slots_.size() - 1;
  size_t i = static_cast<size_t>(hash) & mask;
  while (slots_[i].used) i = (i + 1) & mask;
  Slot& s = slots_[i];
  s.used = true;
  s.hash = hash;
  s.at = parts_.size();
  s.n = layout.size();
  s.s = got;
  for (const Placement& q : layout)
    parts_.push_back(Part{{bitsOfSide(q.x), bitsOfSide(q.y), bitsOfSide(q.w), bitsOfSide(q.h)}, q.rot,
                          &q.unit->typeKey});
  ++used_;
  return s.s;
}

void RawOptimizer::StageMemo::grow() {
  std::vector<Slot> next(2 * slots_.size());
  const size_t mask = next.size() - 1;
  for (const Slot& s : slots_) {
    if (!s.used) continue;
    size_t i = static_cast<size_t>(s.hash) & mask;
    while (next[i].used) i = (i + 1) & mask;
    next[i] = s;
  }
  slots_ = std::move(next);
}

void RawOptimizer::StageMemo::clear() {
  if (used_ == 0) return;
  for (Slot& s : slots_) s.used = false;
  used_ = 0;
  parts_.clear();
}

bool RawOptimizer::better(const Packed& c, const Packed& best, const PoolSlab& slab) const {
  if (lim_ > 0) {
    const bool bin = withinLimit(best, slab);
    // Less area than a best within the limit loses whatever its own stage count.
    if (bin && c.used < best.used - EPS) return false;
    const bool cin = withinLimit(c, slab);
    if (cin != bin) return cin;
  }
  if (c.used > best.used + EPS) return true;
  if (c.used < best.used - EPS) return false;
  // The candidate's count need only be exact up to the best's: above it, it loses.
  const double sb = stagesOfPacked(best, slab), sc = stagesOfPacked(c, slab, sb + 1);
  if (sc != sb) return sc < sb;
  return bigFreeOf(c, slab) > bigFreeOf(best, slab) + EPS;
}

double RawOptimizer::bigFreeOf(const Packed& p, const PoolSlab& slab) const {
  // Only a strip pattern comes without its free space (see oneSlab).
  if (!p.bigFree) p.bigFree = stripsLargestFree(slab, p.pack.placements, grid_.front());
  return *p.bigFree;
}

namespace {

// A run makes and drops packings by the thousand, each in one block with its count, and keeps
// many of them in its memo to the end. Blocks of one size come from chunks the thread keeps: a
// dropped block serves the next packing, and the chunks go back to the heap only with the thread.
class BlockPool {
 public:
  explicit BlockPool(size_t size) : size_((size + kAlign - 1) / kAlign * kAlign) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool() {
    for (void* c : chunks_) ::operator delete(c);
  }
  void* take() {
    if (head_) {
      Free* b = head_;
      head_ = b->next;
      return b;
    }
    if (left_ == 0) {
      // Each chunk twice the last, up to a bound, so a short run keeps little.
      const size_t n = chunks_.empty() ? 8 : std::min<size_t>(size_t{2} * last_, 256);
      chunks_.push_back(::operator new(n * size_));
      at_ = static_cast<char*>(chunks_.back());
      left_ = last_ = n;
    }
    void* b = at_;
    at_ += size_;
    --left_;
    return b;
  }
  void give(void* p) {
    auto* b = static_cast<Free*>(p);
    b->next = head_;
    head_ = b;
  }

 private:
  struct Free {
    Free* next;
  };
  static constexpr size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  size_t size_;
  Free* head_ = nullptr;
  std::vector<void*> chunks_;
  char* at_ = nullptr;
  size_t left_ = 0, last_ = 0;
};

// An allocator drawing single objects from the thread's pool of their size.
template <class T>
struct Pooled {
  using value_type = T;
  Pooled() = default;
  template <class U>
  Pooled(const Pooled<U>&) noexcept {}
  static BlockPool& pool() {
    static_assert(sizeof(T) >= sizeof(void*) && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    thread_local BlockPool p(sizeof(T));
    return p;
  }
  T* allocate(size_t n) {
    if (n == 1) return static_cast<T*>(pool().take());
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* t, size_t n) noexcept {
    if (n == 1)
      pool().give(t);
    else
      ::operator delete(t);
  }
  template <class U>
  bool operator==(const Pooled<U>&) const noexcept {
    return true;
  }
};

}  // namespace

template <class... A>
std::shared_ptr<RawOptimizer::Packed> RawOptimizer::newPacked(A&&... a) {
  return std::allocate_shared<Packed>(Pooled<Packed>(), std::forward<A>(a)...);
}

std::shared_ptr<const RawOptimizer::Packed> RawOptimizer::measure(SheetPack&& pack, bool whole,
                                                                  std::optional<double> bigFree) {
  auto m = newPacked();
  for (const Placement& p : pack.placements) m->used += placedArea(p);
  m->bigFree = bigFree ? *bigFree : largestArea(pack.free);
  m->whole = whole;
  if (whole)
    m->pack = std::move(pack);
  else
    m->pack.placements = std::move(pack.placements);
  return m;
}

void RawOptimizer::weigh(const std::shared_ptr<const Packed>& packed, const PackConfig& cfg, const PoolSlab& slab,
                         std::optional<Candidate>& best, const std::vector<UnitRef>* units,
                         const std::vector<int>* types) const {
  if (!best || better(*packed, *best->packed, slab)) {
    static std::atomic<uint64_t> serials{0};
    best = Candidate{packed, cfg, units, types, ++serials};
  }
  packed->weighedAgainst = best->serial;
}

// The trials of a run pack the same units on slabs of the same sizes, and while two of them
// have laid out the same slabs so far they ask for the same packings (a trial under a stage
// limit repeats its unlimited one up to where the limit changes a choice; a fixed cut direction's
// grid is part of the free one's). A packing reads of its slab only the size and the defects, of
// its list only the units in order, and of its configuration the fields a decision's row names
// (see Decision::slotOf) with the pocket switch, kerf and trim: those are its key here. A packing
// under the pocket switch that set no part in a pocket region serves a trial without the switch
// as well (see PackReads). Lists are numbered by their units, slabs by size and defects. Trials
// seldom meet again once their first few slabs are laid out differently, so only the packings of
// a trial's first decisions are kept and looked up; what is kept is bounded as well, and past the
// bound a packing is made again.
struct PackMemo {
  static constexpr size_t kDecisions = 4;
  using Packed = RawOptimizer::Packed;
  struct Key {
    uint32_t slab, list, slot;
    bool pocket;
    uint64_t kerf, trim;
    bool operator==(const Key&) const = default;
  };
  static uint64_t hashOf(const Key& k) {
    uint64_t h = (uint64_t{k.slab} * 0x9E3779B97F4A7C15ull) ^ (uint64_t{k.list} << 20) ^ (uint64_t{k.slot} << 1) ^
                 uint64_t{k.pocket};
    h ^= k.kerf * 0xC2B2AE3D27D4EB4Full;
    h ^= k.trim * 0x165667B19E3779F9ull;
    return h ^ (h >> 29);
  }
  static uint64_t hashOf(const std::vector<const Unit*>& v) {
    uint64_t h = v.size();
    for (const Unit* u : v) h = (h ^ reinterpret_cast<std::uintptr_t>(u)) * 0x100000001B3ull;
    return h ^ (h >> 32);
  }
  struct Slab {
    double w, h;
    std::vector<Defect> defects;
  };
  struct Entry {
    std::shared_ptr<const Packed> packed;
    PackReads reads;
  };
  static constexpr size_t kRoom = size_t{32} << 20;  // bytes, roughly counted
  size_t room = kRoom;
  std::vector<Slab> slabs;
  // Both tables are open addressing over flat lists, looked up and added to, never walked or
  // emptied: a run keeps thousands of packings to its end, and a node for each, with its
  // teardown, costs more than the lookup. A slot holds 1 + the place in its list (0: free), and
  // the tables are kept at most half full.
  static size_t spread(uint64_t hash, size_t mask) { return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask; }
  // Lists by their units: the units of list i are listUnits[at, at + n).
  struct ListAt {
    uint64_t hash;
    size_t at, n;
  };
  std::vector<const Unit*> listUnits;
  std::vector<ListAt> listAt;
  std::vector<uint32_t> listSlots = std::vector<uint32_t>(64);
  struct Kept {
    Key key;
    uint64_t hash;
    Entry entry;
  };
  std::vector<Kept> kept;
  std::vector<uint32_t> packSlots = std::vector<uint32_t>(64);
  // Doubles `slots`, placing each of `n` items again by its hash.
  template <class HashOf>
  static void grow(std::vector<uint32_t>& slots, size_t n, HashOf hashAt) {
    slots.assign(2 * slots.size(), 0);
    const size_t mask = slots.size() - 1;
    for (size_t j = 0; j < n; ++j) {
      size_t i = spread(hashAt(j), mask);
      while (slots[i]) i = (i + 1) & mask;
      slots[i] = static_cast<uint32_t>(j + 1);
    }
  }
  std::vector<const Unit*> probe;  // a list being looked up
  // The trials' shared preparation of their units, and what it was made from.
  std::shared_ptr<const RawOptimizer::Prepared> prep;
  std::vector<const Unit*> prepUnits;
  std::vector<std::pair<double, double>> prepSizes;
  uint64_t prepTrim = 0;
  std::shared_ptr<const RawOptimizer::Prepared> prepared(const std::vector<UnitRef>& units,
                                                         const std::vector<std::pair<double, double>>& sizes,
                                                         double trim) {
    const bool same = prep && prepTrim == bitsOf(trim) && prepSizes.size() == sizes.size() &&
                      std::equal(sizes.begin(), sizes.end(), prepSizes.begin(),
                                 [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                                   return sameBits(a.first, b.first) && sameBits(a.second, b.second);
                                 }) &&
                      prepUnits.size() == units.size() &&
                      std::equal(units.begin(), units.end(), prepUnits.begin(),
                                 [](const UnitRef& a, const Unit* b) { return a.get() == b; });
    if (!same) {
      prep = RawOptimizer::prepare(units, sizes, trim);
      prepUnits.clear();
      for (const UnitRef& u : units) prepUnits.push_back(u.get());
      prepSizes = sizes;
      prepTrim = bitsOf(trim);
    }
    return prep;
  }

  uint32_t slabOf(const PoolSlab& s) {
    for (size_t i = 0; i < slabs.size(); ++i)
      if (sameBits(slabs[i].w, s.w) && sameBits(slabs[i].h, s.h) && sameDefects(slabs[i].defects, s.defects))
        return static_cast<uint32_t>(i);
    slabs.push_back(Slab{s.w, s.h, s.defects});
    return static_cast<uint32_t>(slabs.size() - 1);
  }
  // The list's number; none once the bound is reached for a list not seen before.
  std::optional<uint32_t> listOf(const std::vector<UnitRef>& units) {
    probe.clear();
    for (const UnitRef& u : units) probe.push_back(u.get());
    const uint64_t hash = hashOf(probe);
    const size_t mask = listSlots.size() - 1;
    size_t i = spread(hash, mask);
    for (; listSlots[i]; i = (i + 1) & mask) {
      const ListAt& l = listAt[listSlots[i] - 1];
      if (l.hash == hash && l.n == probe.size() &&
          std::equal(probe.begin(), probe.end(), listUnits.begin() + static_cast<std::ptrdiff_t>(l.at)))
        return listSlots[i] - 1;
    }
    const size_t cost = probe.size() * sizeof(const Unit*) + 64;
    if (cost > room) return std::nullopt;
    room -= cost;
    const uint32_t id = static_cast<uint32_t>(listAt.size());
    listAt.push_back(ListAt{hash, listUnits.size(), probe.size()});
    listUnits.insert(listUnits.end(), probe.begin(), probe.end());
    listSlots[i] = id + 1;
    if (2 * listAt.size() > listSlots.size())
      grow(listSlots, listAt.size(), [this](size_t j) { return listAt[j].hash; });
    return id;
  }
  const Entry* lookUp(const Key& k, uint64_t hash) const {
    const size_t mask = packSlots.size() - 1;
    for (size_t i = spread(hash, mask); packSlots[i]; i = (i + 1) & mask) {
      const Kept& e = kept[packSlots[i] - 1];
      if (e.hash == hash && e.key == k) return &e.entry;
    }
    return nullptr;
  }
  size_t served = 0;
  // The packing kept under `k`; it stays in place until the next keep.
  const Entry* find(const Key& k) {
    const Entry* e = lookUp(k, hashOf(k));
    if (!e && !k.pocket) {
      // Without the pocket switch: the packing under it, when it set no part in a pocket region.
      Key with = k;
      with.pocket = true;
      e = lookUp(with, hashOf(with));
      if (e && e->reads.pocketRegion) e = nullptr;
    }
    if (!e) return nullptr;
    ++served;
    return e;
  }
  // `k` is one that find has just not found.
  void keep(const Key& k, const Entry& e) {
    const SheetPack& p = e.packed->pack;
    const size_t cost = sizeof(Packed) + p.placements.capacity() * sizeof(Placement) +
                        p.free.capacity() * sizeof(FreeRect) + p.cuts.capacity() * sizeof(CutSegment) + 96;
    if (cost > room) return;
    room -= cost;
    const uint64_t hash = hashOf(k);
    assert(!lookUp(k, hash));
    const size_t mask = packSlots.size() - 1;
    size_t i = spread(hash, mask);
    while (packSlots[i]) i = (i + 1) & mask;
    kept.push_back(Kept{k, hash, e});
    packSlots[i] = static_cast<uint32_t>(kept.size());
    if (2 * kept.size() > packSlots.size()) grow(packSlots, kept.size(), [this](size_t j) { return kept[j].hash; });
  }
};

std::shared_ptr<const RawOptimizer::Prepared> RawOptimizer::prepare(
    const std::vector<UnitRef>& units, const std::vector<std::pair<double, double>>& sizes, double t) {
  auto made = std::make_shared<Prepared>();
  Prepared& pr = *made;
  for (const UnitRef& u : units)
    if (u->kind == "single" && !u->members.empty() && !u->members[0].holes.empty()) pr.anyHoles = true;
  std::set<std::string> tooBig;
  for (const UnitRef& u : units) {
    bool fits = false;
    for (size_t i = 0; i < sizes.size() && !fits; ++i)
      for (const Orientation& o : u->orients)
        if (o.w <= sizes[i].first - 2 * t + EPS && o.h <= sizes[i].second - 2 * t + EPS) fits = true;
    if (!fits) tooBig.insert(u->typeKey);
  }
  std::map<std::string, int> keys;
  pr.keyOf.resize(units.size());
  pr.rankOf.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const UnitRef& u = units[i];
    const int k = pr.keyOf[i] = keys.emplace(u->typeKey, static_cast<int>(keys.size())).first->second;
    pr.indexOf.emplace(u.get(), static_cast<uint32_t>(i));
    if (pr.members.size() <= static_cast<size_t>(k)) pr.members.resize(static_cast<size_t>(k) + 1);
    if (tooBig.count(u->typeKey)) {
      pr.oversize.push_back(u);
      continue;
    }
    pr.remaining.push_back(u);
    pr.rankOf[i] = static_cast<uint32_t>(pr.members[static_cast<size_t>(k)].size());
    pr.members[static_cast<size_t>(k)].push_back(static_cast<uint32_t>(i));
  }
  pr.stone.assign(pr.members.size(), 0);
  for (size_t k = 0; k < pr.members.size(); ++k)
    if (!pr.members[k].empty())
      pr.stone[k] = placedArea(Placement{units[pr.members[k].front()], 0, 0, 0, 0, false});
  pr.shorter.resize(units.size());
  pr.longer.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) SideIndex::sidesOf(*units[i], pr.shorter[i], pr.longer[i]);

  // The grid's sort orders, then the strips' longest-side orders (along y, along x).
  auto runsOf = [&](const std::vector<UnitRef>& sorted) {
    std::vector<Run> runs;
    for (const UnitRef& u : sorted) {
      const uint32_t i = pr.indexOf.at(u.get());
      const int k = pr.keyOf[i];
      if (!runs.empty() && runs.back().key == k && runs.back().start + runs.back().len == pr.rankOf[i])
        ++runs.back().len;
      else
        runs.push_back(Run{k, pr.rankOf[i], 1});
    }
    return runs;
  };
  for (size_t r = 0; r < SORT_CMP.size(); ++r) {
    std::vector<UnitRef> v = pr.remaining;
    sortUnits(v, static_cast<SortRule>(r));
    pr.orders.push_back(runsOf(v));
  }
  for (bool hSide : {true, false}) {
    std::vector<UnitRef> v = pr.remaining;
    auto key = [hSide](const Unit& u) {
      double m = -INF;
      for (const Orientation& o : u.orients) m = std::max(m, hSide ? o.h : o.w);
      return m;
    };
    std::stable_sort(v.begin(), v.end(), [&](const UnitRef& a, const UnitRef& b) {
      const double ka = key(*a), kb = key(*b);
      if (ka != kb) return ka > kb;
      return a->w * a->h > b->w * b->h;
    });
    pr.orders.push_back(runsOf(v));
  }
  return made;
}

std::shared_ptr<const RawOptimizer::Prepared> RawOptimizer::preparedFor(
    PackMemo* memo, const std::vector<UnitRef>& units, const std::vector<std::pair<double, double>>& sizes,
    double trim) {
  return memo ? memo->prepared(units, sizes, trim) : prepare(units, sizes, trim);
}

std::shared_ptr<PackMemo> packMemo() { return std::make_shared<PackMemo>(); }
size_t packsServed(const PackMemo& memo) { return memo.served; }

// One slab decision: the lists it reads, the packings it has made and the best so far.
struct RawOptimizer::Decision {
  Decision(const std::vector<List>& l, const std::vector<PackConfig>& grid, Room& room)
      : lists(l), forks(grid), packs(room.rows), written(room.written), orders(room.orders), rescue(room.rescue) {
    // The rows are emptied where the last decision set them, not filled again whole.
    for (const auto& [row, slot] : written) packs[row][slot] = 0;
    written.clear();
    rescue.clear();
  }
  const std::vector<List>& lists;  // the optimizer's, brought up to date for this decision
  // The grid packs each list under every placement and split rule: where their courses part, the
  // packer keeps its state for the rules to come. The lists and the slab stay as they are for the
  // decision.
  PackForks forks;
  const PoolSlab* slab = nullptr;
  bool defective = false;
  bool whole = false;  // the lists are not capped (the rescue reorders whole lists)
  // Packings repeat within one decision: on a sound slab the defect split, defect plan, hole
  // anchor and holes-first switch change nothing, and several sort rules often give one order.
  // A repeat is served from `packs`; it is still considered like any other packing. Within one
  // decision every list keeps interchangeable units in remaining order, so the sequence of
  // their classes names the list: lists are numbered by that sequence.
  std::vector<const std::vector<int>*> named;
  std::vector<int> listName;
  std::vector<char> shared;  // per name of the grid's lists: more than one sort rule has it
  bool repeatsGrid = false;  // the grid holds defect settings (some pool slab has a defect)
  // On a defective slab a packing that never read its defect split or hole anchor is also the
  // packing under the setting's first value, which the grid reaches first.
  using Stored = PackMemo::Entry;
  // The stored packings by list name, then by the packing's settings (see slotOf); a row is made
  // when its list first stores one. A lookup is an index, not a search. A sound slab's row holds
  // the placement and split rules alone. A row names its packings by place in `kept` (1 + index;
  // 0: none), so a repeat under unread settings shares the packing's place rather than a copy.
  static constexpr size_t kSoundRow = 4 * SPLIT_RULES;
  static constexpr size_t kRow = kSoundRow * 2 * 2 * 2 * 3;
  std::vector<std::vector<uint32_t>>& packs;  // made once per row, of kRow places either way
  std::vector<std::pair<uint32_t, uint32_t>>& written;  // the places set in this decision
  std::vector<Stored> kept;
  std::shared_ptr<const Packed> fresh;  // the last packing made and not stored
  // The run's shared packings, with this decision's slab and its lists as the memo numbers them
  // (per list name; -1: not yet asked, -2: none).
  PackMemo* memo = nullptr;
  uint32_t memoSlab = 0;
  std::vector<int64_t> memoList;
  // A packing from the run's memo, or made (and kept there when the memo numbers its list).
  Stored made(const std::vector<UnitRef>& units, const std::vector<int>& types, int list, size_t slot,
              const PackConfig& cfg) {
    std::optional<PackMemo::Key> key;
    if (memo) {
      const size_t l = static_cast<size_t>(list);
      if (l >= memoList.size()) memoList.resize(l + 1, -1);
      if (memoList[l] == -1) {
        const std::optional<uint32_t> id = memo->listOf(units);
        memoList[l] = id ? int64_t{*id} : -2;
      }
      if (memoList[l] >= 0) {
        key = PackMemo::Key{memoSlab, static_cast<uint32_t>(memoList[l]), static_cast<uint32_t>(slot), cfg.pocket,
                            bitsOf(cfg.kerf), bitsOf(cfg.trim)};
        if (const Stored* e = memo->find(*key)) return *e;
      }
    }
    Stored e;
    // A packing is weighed by its placements and largest free area alone: its free list and
    // cuts are not copied out, and the winner alone is packed again for them (see
    // RawOptimizer::oneSlab).
    double bigFree = 0;
    SheetPack p = packSheetOf(*slab, units, types, cfg, nullptr, &e.reads, &forks, false, &bigFree);
    e.packed = measure(std::move(p), false, bigFree);
    if (key) memo->keep(*key, e);
    return e;
  }
  std::optional<Candidate> best;
  // The rescue's moved-up orders (per sort rule and missing type) and its packings in turn.
  using Order = RescueOrder;
  std::vector<std::vector<std::vector<Order>>>& orders;
  std::vector<std::pair<const PackConfig*, const Order*>>& rescue;

  int nameOf(const std::vector<int>& types) {
    for (size_t i = 0; i < named.size(); ++i)
      if (*named[i] == types) return static_cast<int>(i);
    named.push_back(&types);
    return static_cast<int>(named.size() - 1);
  }
  // The packing's settings as a place in its list's row; a sound slab reads no defect setting.
  size_t slotOf(const PackConfig& cfg, DefectSplit ds, HoleAnchor ha) const {
    size_t slot = static_cast<size_t>(cfg.placement) * SPLIT_RULES + static_cast<size_t>(cfg.splitRule);
    if (!defective) return slot;
    slot *= 2 * 2 * 2 * 3;
    slot += ((static_cast<size_t>(ds) * 2 + static_cast<size_t>(cfg.defectPlan)) * 2 + static_cast<size_t>(ha)) * 3 +
            static_cast<size_t>(cfg.holesFirst);
    assert(slot < kRow);
    return slot;
  }
  uint32_t placeOf(int list, size_t slot) const {
    const size_t l = static_cast<size_t>(list);
    return l < packs.size() && !packs[l].empty() ? packs[l][slot] : 0;
  }
  const Stored* stored(int list, size_t slot) const {
    const uint32_t at = placeOf(list, slot);
    return at ? &kept[at - 1] : nullptr;
  }
  [[gnu::always_inline]] uint32_t& placeIn(int list, size_t slot) {
    const size_t l = static_cast<size_t>(list);
    written.emplace_back(static_cast<uint32_t>(l), static_cast<uint32_t>(slot));
    if (l < packs.size() && !packs[l].empty()) return packs[l][slot];
    return rowFor(list, slot);
  }
  [[gnu::noinline]] uint32_t& rowFor(int list, size_t slot) {
    const size_t l = static_cast<size_t>(list);
    if (l >= packs.size()) packs.resize(l + 1);
    if (packs[l].empty()) packs[l].resize(kRow);
    return packs[l][slot];
  }
  const std::shared_ptr<const Packed>& store(int list, size_t slot, Stored st) {
    kept.push_back(std::move(st));
    placeIn(list, slot) = static_cast<uint32_t>(kept.size());
    return kept.back().packed;
  }
  // The packing stored at `at` serves `slot` as well.
  [[gnu::always_inline]] const std::shared_ptr<const Packed>& share(int list, size_t slot, uint32_t at) {
    placeIn(list, slot) = at;
    return kept[at - 1].packed;
  }
  // The packing stays alive until the next call (it may be the decision's only reference).
  // Inline: most asks, and nearly all of the rescue's, are served from the row.
  [[gnu::always_inline]] const std::shared_ptr<const Packed>& pack(const std::vector<UnitRef>& units,
                                                                   const std::vector<int>& types, int list,
                                                                   const PackConfig& cfg) {
    const size_t slot = slotOf(cfg, cfg.defectSplit, cfg.holeAnchor);
    if (const Stored* s = stored(list, slot)) return s->packed;
    if (defective) {
      const HoleAnchor ha0 = HoleAnchor::center;
      const DefectSplit ds0 = DefectSplit::V;
      if (cfg.holeAnchor != ha0) {
        const uint32_t at = placeOf(list, slotOf(cfg, cfg.defectSplit, ha0));
        if (at && !kept[at - 1].reads.holeAnchor) return share(list, slot, at);
      }
      if (cfg.defectSplit != ds0) {
        const uint32_t at = placeOf(list, slotOf(cfg, ds0, cfg.holeAnchor));
        if (at && !kept[at - 1].reads.defectSplit) return share(list, slot, at);
      }
    }
    return packAnew(units, types, list, slot, cfg);
  }
  [[gnu::noinline]] const std::shared_ptr<const Packed>& packAnew(const std::vector<UnitRef>& units,
                                                                  const std::vector<int>& types, int list, size_t slot,
                                                                  const PackConfig& cfg) {
    Stored st = made(units, types, list, slot, cfg);
    // On a sound slab of a pool without defects a packing repeats only under another sort rule
    // with the same list, so one that no other rule shares is not kept (the best candidate holds
    // its own). With defects in the pool the grid repeats each placement and split rule under
    // the defect settings, which a sound slab does not read.
    if (!defective && !repeatsGrid && static_cast<size_t>(list) < shared.size() && !shared[static_cast<size_t>(list)])
      return fresh = std::move(st.packed);
    return store(list, slot, std::move(st));
  }
};

void RawOptimizer::beginDecision(Decision& d) {
  d.slab = pool_[next_].get();
  stageMemo_.clear();
  if (memo_ && decisions_ < PackMemo::kDecisions) {
    d.memo = memo_.get();
    d.memoSlab = memo_->slabOf(*d.slab);
  }
  d.defective = !d.slab->defects.empty();
  // The rescue below reorders whole lists, so near the end of a defective run they stay whole.
  d.whole = d.defective && left_ <= 16;
  // The remaining list in each rule's order, made once for the whole grid (and the strips).
  for (size_t r = 0; r < orders_.size(); ++r) {
    if (r < SORT_CMP.size() || !d.defective)
      updateList(r, !d.whole, d.slab->w * d.slab->h);
    else
      lists_[r].built = false;  // not kept up to date meanwhile
  }
  d.listName.resize(SORT_CMP.size());
  for (size_t r = 0; r < SORT_CMP.size(); ++r) d.listName[r] = d.nameOf(d.lists[r].types);
  d.repeatsGrid = anyDefect_;
  d.shared.assign(d.named.size(), 0);
  for (size_t r = 0; r < SORT_CMP.size(); ++r)
    for (size_t q = 0; q < r; ++q)
      if (d.listName[q] == d.listName[r]) d.shared[static_cast<size_t>(d.listName[r])] = 1;
}

void RawOptimizer::planRescue(Decision& d) {
  // Rescue: on a defective slab near the end of the order a small part may need to go early,
  // which no descending sort produces.
  if (!d.best || !d.whole) return;
  rebuildRemaining();
  // A type counts as missing when the best packing placed none of its units.
  std::set<std::string> placed;
  for (const Placement& p : d.best->pack().placements) placed.insert(p.unit->typeKey);
  std::vector<std::string> missing;
  std::vector<int> missingKey;  // its key: a list's types name its units' typeKeys one for one
  for (const UnitRef& u : remaining_) {
    if (placed.count(u->typeKey)) continue;
    if (std::find(missing.begin(), missing.end(), u->typeKey) == missing.end()) {
      missing.push_back(u->typeKey);
      missingKey.push_back(prep_->keyOf[prep_->indexOf.at(u.get())]);
    }
    if (missing.size() == 4) break;
  }
  if (missing.empty()) return;
  // The moved-up orders depend on the rule's list alone, so they are made once per list: rules
  // whose lists bear one name (the same units in the same order) share the first one's. Each is
  // the list with the missing type's units taken to the front, or behind its first one or two
  // others; its types come along from the list's.
  d.orders.resize(SORT_CMP.size());
  std::array<size_t, SORT_CMP.size()> from{};  // per rule: the rule whose orders it shares
  for (size_t r = 0; r < SORT_CMP.size(); ++r) {
    from[r] = r;
    for (size_t q = 0; q < r; ++q)
      if (d.listName[q] == d.listName[r]) {
        from[r] = q;
        break;
      }
  }
  std::vector<size_t> head, tail;
  for (size_t r = 0; r < SORT_CMP.size(); ++r) {
    if (from[r] != r) continue;
    const List& list = d.lists[r];
    d.orders[r].resize(missing.size());
    for (size_t m = 0; m < missing.size(); ++m) {
      head.clear();
      tail.clear();
      for (size_t i = 0; i < list.units.size(); ++i) (list.types[i] == missingKey[m] ? head : tail).push_back(i);
      std::vector<Decision::Order>& forKey = d.orders[r][m];
      forKey.resize(std::min<size_t>(2, tail.size()) + 1);
      for (size_t p = 0; p <= 2 && p <= tail.size(); ++p) {
        Decision::Order& o = forKey[p];
        o.units.clear();
        o.types.clear();
        o.units.reserve(list.units.size());
        o.types.reserve(list.units.size());
        auto take = [&](size_t i) {
          o.units.push_back(list.units[i]);
          o.types.push_back(list.types[i]);
        };
        for (size_t q = 0; q < p; ++q) take(tail[q]);
        for (const size_t i : head) take(i);
        for (size_t q = p; q < tail.size(); ++q) take(tail[q]);
      }
    }
  }
  for (size_t r = 0; r < SORT_CMP.size(); ++r)
    if (from[r] == r)
      for (auto& forKey : d.orders[r])
        for (Decision::Order& o : forKey) o.name = d.nameOf(o.types);
  size_t asks = 0;
  for (const PackConfig& cfg : grid_)
    for (const std::vector<Decision::Order>& forKey : d.orders[from[static_cast<size_t>(cfg.sort)]])
      asks += forKey.size();
  d.rescue.reserve(asks);
  for (const PackConfig& cfg : grid_)
    for (const std::vector<Decision::Order>& forKey : d.orders[from[static_cast<size_t>(cfg.sort)]])
      for (const Decision::Order& o : forKey) d.rescue.emplace_back(&cfg, &o);
}

bool RawOptimizer::oneSlab() {
  if (left_ == 0 || next_ >= pool_.size()) return false;
  Decision d(lists_, grid_, room_);
  beginDecision(d);
  ++decisions_;
  const PoolSlab& slab = *d.slab;
  for (const PackConfig& cfg : grid_) {
    const size_t r = static_cast<size_t>(cfg.sort);
    consider(d.pack(d.lists[r].units, d.lists[r].types, d.listName[r], cfg), cfg, slab, d.best, &d.lists[r].units,
             &d.lists[r].types);
  }
  if (!d.defective) {
    const size_t byArea = static_cast<size_t>(SortRule::areaDesc);
    struct StripRun {
      Strips along;
      size_t list;
    };
    // Along x by the deepest side, along x by area, along y by the longest side, along y by area.
    const StripRun runs[] = {
        {Strips::x, SORT_CMP.size()}, {Strips::x, byArea}, {Strips::y, SORT_CMP.size() + 1}, {Strips::y, byArea}};
    // The index of a list's sides serves every run on it: a packing leaves it as it found it.
    // The indexes are kept from decision to decision for their room, and built afresh in each.
    std::vector<SideIndex>& sides = sides_;
    if (sides.size() < d.lists.size()) sides.resize(d.lists.size());
    uint64_t made = 0;  // per list, whether its index is built for this decision
    for (const StripRun& r : runs) {
      const List& order = d.lists[r.list];
      assert(r.list < 64);
      if (!(made >> r.list & 1)) {
        sides[r.list].build(order.shorter, order.longer);
        made |= uint64_t{1} << r.list;
      }
      PackConfig cfg = grid_.front();
      cfg.splitRule = r.along == Strips::x ? SplitRule::FORCE_H : SplitRule::FORCE_V;
      cfg.strips = r.along;
      // The free space and the cuts are made for the winner alone (below).
      auto packed = newPacked();
      packed->pack = packStrips(slab, order.units, cfg, r.along, sides[r.list], false);
      for (const Placement& p : packed->pack.placements) packed->used += placedArea(p);
      consider(packed, cfg, slab, d.best);
    }
  }
  planRescue(d);
  for (const auto& [cfg, o] : d.rescue)
    consider(d.pack(o->units, o->types, o->name, *cfg), *cfg, slab, d.best, &o->units, &o->types);
  if (!d.best) {
    ++next_;  // nothing fits this slab: it stays in stock
    return true;
  }
  if (!d.best->packed->whole) d.best->packed = measure(packSheetOf(slab, *d.best->units, *d.best->types, d.best->cfg));
  if (d.best->cfg.strips != Strips::none) {
    auto p = newPacked(*d.best->packed);
    p->pack.free = stripsFree(slab, p->pack.placements, d.best->cfg);
    p->pack.cuts = planSegs(stagePlan(slab, p->pack.placements, d.best->cfg.kerf, d.best->cfg.trim));
    d.best->packed = std::move(p);
  }
  layOut(*d.best);
  return true;
}

void RawOptimizer::layOut(const Candidate& c) {
  const PoolSlab& cur = *pool_[next_];
  size_t identical = 1;
  auto sameDefects = [](const PoolSlab& a, const PoolSlab& b) {
    if (a.defects.size() != b.defects.size()) return false;
    for (size_t i = 0; i < a.defects.size(); ++i) {
      const Defect &p = a.defects[i], &q = b.defects[i];
      if (p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h) return false;
    }
    return true;
  };
  while (next_ + identical < pool_.size()) {
    const PoolSlab& s = *pool_[next_ + identical];
    if (s.w != cur.w || s.h != cur.h || !sameDefects(s, cur)) break;
    ++identical;
  }

  // Units placed per key, counted in a table kept for the run: only the minimum and the keys
  // themselves are read, in no order.
  std::vector<std::pair<int, size_t>>& perKey = perKey_;
  perKey.clear();
  if (keySlot_.size() < prep_->members.size()) keySlot_.resize(prep_->members.size(), 0);
  for (const Placement& p : c.pack().placements) {
    const int key = prep_->keyOf[prep_->indexOf.at(p.unit.get())];
    uint32_t& at = keySlot_[static_cast<size_t>(key)];
    if (!at) {
      perKey.emplace_back(key, 0);
      at = static_cast<uint32_t>(perKey.size());
    }
    ++perKey[at - 1].second;
  }
  for (const auto& kn : perKey) keySlot_[static_cast<size_t>(kn.first)] = 0;
  size_t copies = SIZE_MAX;
  for (const auto& [key, n] : perKey)
    copies = std::min(copies, (prep_->members[static_cast<size_t>(key)].size() - taken_[static_cast<size_t>(key)]) / n);
  copies = std::min({copies, identical, size_t{8}});
  if (copies < 1) copies = 1;
  if (static_cast<double>(left_) < static_cast<double>(unitCount_) * 0.15) copies = 1;

  // A key whose units a capped list cut short now lets later units into it.
  for (List& l : lists_)
    if (l.built && l.capped && !l.grown)
      for (const auto& [key, n] : perKey)
        if (taken_[static_cast<size_t>(key)] + capOf(key, l.area) < prep_->members[static_cast<size_t>(key)].size()) {
          l.grown = true;
          break;
        }

  // Each placement takes the first remaining unit of its key.
  for (size_t k = 0; k < copies; ++k) {
    SlabLayout L;
    L.sheet = pool_[next_ + k];
    L.placements.reserve(c.pack().placements.size());
    L.free.reserve(c.pack().free.size());
    for (const Placement& p : c.pack().placements) {
      const size_t key = static_cast<size_t>(prep_->keyOf[prep_->indexOf.at(p.unit.get())]);
      uint32_t& t = taken_[key];
      if (t == prep_->members[key].size()) break;  // cannot happen: copies are bounded by the remaining counts
      L.placements.push_back(Placement{units_[prep_->members[key][t]], p.x, p.y, p.w, p.h, p.rot});
      ++t;
      --left_;
    }
    for (const FreeRect& f : c.pack().free) L.free.push_back(copyRect(f));
    L.cuts = c.pack().cuts;
    L.cfg = c.cfg;
    layouts_.push_back(std::move(L));
  }
  remainingStale_ = true;
  next_ += copies;
}

StepReport RawOptimizer::report() const {
  StepReport r;
  r.done = !lastDecision_;
  r.progress = unitCount_ == 0
                   ? 1.0
                   : static_cast<double>(unitCount_ - left_ - oversize_.size()) / static_cast<double>(unitCount_);
  r.sheets = static_cast<double>(layouts_.size());
  return r;
}

StepReport RawOptimizer::step(double ms) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  // The clock is read only between slab decisions; a decision once begun is finished, and a
  // step with any time at all begins one.
  if (ms > 0 && lastDecision_) do
      lastDecision_ = oneSlab();
    while (lastDecision_ && std::chrono::duration<double, std::milli>(clock::now() - t0).count() < ms);
  return report();
}

std::vector<FreeRect> defectiveOffcuts(const SlabLayout& L, double kerf, double trim) {
  const PoolSlab& s = *L.sheet;
  const Box box{trim, trim, s.w - 2 * trim, s.h - 2 * trim};
  std::vector<FreeRect> rects = freeAround(box, L.placements, kerf);
  auto largest = [](const std::vector<FreeRect>& v) {
    double m = 0;
    for (const FreeRect& f : v) m = std::max(m, f.w * f.h);
    return m;
  };
  for (const Defect& d : s.defects) {
    std::vector<FreeRect> out;
    for (const FreeRect& r : rects) {
      auto v = subtractDefect(r, d, DefectSplit::V, 0);
      auto h = subtractDefect(r, d, DefectSplit::H, 0);
      const auto& pick = largest(h) > largest(v) + EPS ? h : v;
      out.insert(out.end(), pick.begin(), pick.end());
    }
    rects = std::move(out);
  }
  std::vector<FreeRect> kept;
  for (const FreeRect& f : rects)
    if (f.w > EPS && f.h > EPS) kept.push_back(f);
  return kept;
}

void compactAll(std::vector<SlabLayout>& layouts, double kerf, double trim, int lim) {
  // Compaction reads the slab's size and defects and, of each part, its box and what the unit
  // is, which its typeKey names: slabs laid out alike come out alike, so each is worked out once.
  struct Done {
    bool moved = false;
    std::vector<std::pair<double, double>> at;
    std::vector<FreeRect> free;
    std::vector<CutSegment> cuts;
  };
  std::map<std::string, Done> done;
  for (SlabLayout& L : layouts) {
    if (!L.sheet || !L.sheet->defects.empty()) {
      compactSlab(L, kerf, trim, lim);
      continue;
    }
    std::string key;
    key.reserve(16 + L.placements.size() * 48);
    const double size[2] = {L.sheet->w, L.sheet->h};
    key.append(reinterpret_cast<const char*>(size), sizeof size);
    for (const Placement& p : L.placements) {
      const double v[4] = {p.x, p.y, p.w, p.h};
      key.append(reinterpret_cast<const char*>(v), sizeof v);
      key += p.rot ? '\1' : '\0';
      if (p.unit) key += p.unit->typeKey;
      key += p.unit ? '\1' : '\0';
    }
    auto it = done.find(key);
    if (it == done.end()) {
      Done d;
      d.moved = compactSlab(L, kerf, trim, lim);
      if (d.moved) {
        for (const Placement& p : L.placements) d.at.emplace_back(p.x, p.y);
        d.free = L.free;
        d.cuts = L.cuts;
      }
      done.emplace(std::move(key), std::move(d));
      continue;
    }
    const Done& d = it->second;
    if (!d.moved) continue;
    for (size_t i = 0; i < L.placements.size(); ++i) {
      L.placements[i].x = d.at[i].first;
      L.placements[i].y = d.at[i].second;
    }
    L.free = d.free;
    L.cuts = d.cuts;
  }
}

TrialResult RawOptimizer::finalize() {
  PackConfig ecfg = layouts_.empty() ? grid_.front() : layouts_.front().cfg;
  ecfg.kerf = st_.kerf;
  ecfg.trim = st_.trim;
  TrialResult res;
  res.layouts = eliminate(layouts_, ecfg, st_.defectsFirst, lim_);
  if (!st_.raw) compactAll(res.layouts, st_.kerf, st_.trim, lim_);
  for (SlabLayout& L : res.layouts)
    if (!L.sheet->defects.empty()) L.free = defectiveOffcuts(L, st_.kerf, st_.trim);
  res.unplaced = remaining();
  res.oversize = oversize_;
  return res;
}

std::unique_ptr<RawOptimizer> rawOptimizer(const std::vector<PieceDef>& pieceDefs,
                                           const std::vector<SheetDef>& sheetDefs, const RunSettings& st) {
  return std::make_unique<RawOptimizer>(pieceDefs, sheetDefs, st);
}

std::unique_ptr<RawOptimizer> rawOptimizer(std::vector<UnitRef> units, const std::vector<SheetDef>& sheetDefs,
                                           const RunSettings& st, std::shared_ptr<PackMemo> memo) {
  return std::make_unique<RawOptimizer>(std::move(units), sheetDefs, st, std::move(memo));
}

std::unique_ptr<RawOptimizer> rawOptimizer(std::vector<UnitRef> units, std::vector<SlabRef> pool,
                                           const RunSettings& st, std::shared_ptr<PackMemo> memo) {
  return std::make_unique<RawOptimizer>(std::move(units), std::move(pool), st, std::move(memo));
}

}  // namespace plankora
