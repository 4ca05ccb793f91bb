#include "optimizer/packsheet.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "measures/safety.hpp"
#include "optimizer/sideindex.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/holes.hpp"
#include "units/pairs.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

bool holesFirstOn(const PackConfig& cfg) { return cfg.holesFirst != HolesFirst::off; }

// True while some defect of the slab lies under no placed part's box.
bool uncoveredDefect(const PoolSlab& slab, const std::vector<Placement>& placements) {
  for (const Defect& d : slab.defects) {
    bool hit = false;
    for (const Placement& p : placements) {
      if (overlapsBox(p, d)) {
        hit = true;
        break;
      }
    }
    if (!hit) return true;
  }
  return false;
}

#ifndef NDEBUG
void checkInvariants(const PoolSlab& slab, const PackConfig& cfg, const std::vector<Placement>& placements,
                     const std::vector<FreeRect>& free) {
  const double t = cfg.trim;
  for (const FreeRect& f : free) {
    assert(f.w > EPS && f.h > EPS);
    assert(f.x >= t - 1e-6 && f.y >= t - 1e-6);
    assert(f.x + f.w <= slab.w - t + 1e-6 && f.y + f.h <= slab.h - t + 1e-6);
  }
  // The newest part overlaps none placed before it (an L's notch may hold another part).
  if (placements.size() >= 2) {
    const Placement& p = placements.back();
    for (size_t i = 0; i + 1 < placements.size(); ++i)
      for (const Box& a : subRects(p))
        for (const Box& b : subRects(placements[i])) assert(!ovl(a, b));
  }
}
#endif

// Per-key values of one packing, zero unless set. Only the keys set are cleared again, so a
// packing pays for the keys it tries, not for every key of its list.
template <class T>
class KeyValues {
 public:
  using Saved = std::vector<std::pair<uint32_t, T>>;
  // Both sit in the packing's inner loop; the rare growth stays out of line, or clang keeps them out too.
  [[gnu::always_inline]] T get(size_t k) const { return k < v_.size() ? v_[k] : T{}; }
  [[gnu::always_inline]] void set(size_t k, T x) {
    if (k >= v_.size()) [[unlikely]] grow(k);
    if (v_[k] == T{} && x != T{}) set_.push_back(static_cast<uint32_t>(k));
    v_[k] = x;
  }
  void clear() {
    for (const uint32_t k : set_) v_[k] = T{};
    set_.clear();
  }
  void save(Saved& out) const {
    out.clear();
    for (const uint32_t k : set_)
      if (v_[k] != T{}) out.emplace_back(k, v_[k]);
  }
  void load(const Saved& from) {
    clear();
    for (const auto& [k, x] : from) set(k, x);
  }

 private:
  [[gnu::noinline]] void grow(size_t k) { v_.resize(k + 1, T{}); }
  std::vector<T> v_;
  std::vector<uint32_t> set_;  // keys that may hold a value
};

// Working lists of one packing, kept from call to call so that a packing allocates only its
// result: most of a run's packings are short, and growing fresh lists cost more than the search.
struct Scratch {
  std::vector<uint32_t> gone;
  KeyValues<char> failed;
  KeyValues<unsigned> failedAt;
  KeyValues<size_t> overFailedWith;
  std::vector<FreeRect> free;
  std::vector<Placement> placements;
  std::vector<CutSegment> cuts;
  // SizeIndex's tree and the list it was made over: the packings of one slab share their lists,
  // and reading every unit and making the tree again is most of an index's cost, so the tree is
  // kept with the units the last packing marked, to be unmarked by the next packing of the same
  // list. The list is held, not its addresses, so no unit it names is freed and replaced meanwhile.
  // Under one set of forks the lists stay alive and unchanged (see PackForks), so there a tree
  // made under the same forks is known by the list's address and length, without comparing units.
  SideIndex sizeTree;
  std::vector<UnitRef> sidesOf;
  uint64_t treeForks = 0;  // the forks' serial the tree was made under, 0 for none
  const void* treeList = nullptr;
  size_t treeSize = 0;
  std::vector<std::pair<double, double>> front, sortedFront, frontStair, sortedStair;
  bool busy = false;
  // The last first free lists made and what each was made from: the packings of one slab start
  // from the same few lists, and on a defective slab one costs a search. The grid takes turns
  // over the defect split and plan, so one list per pair of them is kept.
  struct First {
    bool valid = false;
    double w = 0, h = 0, trim = 0, kerf = 0;
    DefectSplit style = DefectSplit::V;
    DefectPlan plan = DefectPlan::split;
    std::vector<Defect> defects;
    std::vector<FreeRect> free;
  };
  std::array<First, 4> first;
  unsigned firstNext = 0;  // the entry a new list replaces
};

// The slab's first free list (as initFree makes it) into `out`.
void firstFree(Scratch& work, const PoolSlab& slab, double trim, DefectSplit style, DefectPlan plan, double kerf,
               std::vector<FreeRect>& out) {
  auto made = [&](const Scratch::First& c) {
    return c.valid && sameBits(c.w, slab.w) && sameBits(c.h, slab.h) && sameBits(c.trim, trim) && sameBits(c.kerf, kerf) &&
           c.style == style && c.plan == plan && sameDefects(c.defects, slab.defects);
  };
  Scratch::First* c = std::find_if(work.first.begin(), work.first.end(), made);
  if (c == work.first.end()) {
    c = &work.first[work.firstNext];
    work.firstNext = (work.firstNext + 1) % work.first.size();
    c->free = initFree(slab, trim, style, plan, kerf);
    c->w = slab.w, c->h = slab.h, c->trim = trim, c->kerf = kerf, c->style = style, c->plan = plan;
    c->defects = slab.defects;
    c->valid = true;
  }
  out.assign(c->free.begin(), c->free.end());
}

// Lends the thread's scratch lists, or fresh ones to a nested call; every list comes back empty.
class ScratchLease {
 public:
  ScratchLease() : s_(shared().busy ? own_.emplace() : shared()) { s_.busy = true; }
  ~ScratchLease() {
    s_.gone.clear();
    s_.failed.clear();
    s_.failedAt.clear();
    s_.overFailedWith.clear();
    s_.free.clear();
    s_.placements.clear();
    s_.cuts.clear();
    s_.busy = false;
  }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;
  Scratch& operator*() { return s_; }

 private:
  static Scratch& shared() {
    thread_local Scratch s;
    return s;
  }
  std::optional<Scratch> own_;  // made only for a nested call
  Scratch& s_;
};

// The walk's index of unit sides (shorter to shorter, longer to longer: exact for a unit that
// may turn, a bound for one that may not) over the list of one packing; a placed unit is marked.
class SizeIndex {
 public:
  explicit SizeIndex(Scratch& work) : w_(work) {}
  bool built() const { return built_; }
  // Over the units of `all` but those at the positions `gone` holds; `forks`: the serial of the
  // packing's forks, 0 for none.
  void build(const std::vector<UnitRef>& all, const std::vector<uint32_t>& gone, uint64_t forks) {
    built_ = true;
    const bool known =
        forks != 0 ? w_.treeForks == forks && w_.treeList == &all && w_.treeSize == all.size()
                   : w_.treeForks == 0 && w_.sidesOf.size() == all.size() &&
                         std::equal(all.begin(), all.end(), w_.sidesOf.begin(),
                                    [](const UnitRef& a, const UnitRef& b) { return a.get() == b.get(); });
    if (!known) {
      if (forks != 0)
        w_.sidesOf.clear();
      else
        w_.sidesOf.assign(all.begin(), all.end());
      w_.sizeTree.build(all);
      w_.treeForks = forks;
      w_.treeList = &all;
      w_.treeSize = all.size();
    }
    w_.sizeTree.markOnly(gone);
  }
  void remove(size_t i) {
    if (built_) w_.sizeTree.mark(i);
  }
  template <class Fits>
  [[gnu::always_inline]] size_t first(size_t lo, const Fits& fits) const {
    return w_.sizeTree.first(lo, fits);
  }

 private:
  Scratch& w_;
  bool built_ = false;
};

// The rectangles a fit search may use, as (width + EPS, height + EPS): a box w x h passes some
// rectangle's size test exactly when it passes one of these. A walk's free list is mostly a few
// rectangles, and it asks far fewer times than a staircase of the undominated ones would cost
// to keep, so they are scanned as they came in; a long list is made into the staircase (widest
// first, the dominated ones dropped), where the tallest rectangle wide enough answers.
class SizeFront {
 public:
  SizeFront(std::vector<std::pair<double, double>>& pts, std::vector<std::pair<double, double>>& stair)
      : p_(pts), stair_(stair) {}
  // Holds the rectangles of `rects` and then those of `regions` (when given), in that order.
  // `sorted`: each as (shorter, longer) side, to match SizeIndex. A rectangle with a NaN side is
  // kept as it is: no size passes it in the scan, it is left out of the staircase, and the
  // greatest sides pass it over (std::max keeps the first when the second is NaN), so it admits
  // nothing, as when it was left out. The room is made once and the rectangles written into it.
  // Out of line, as the walk's own body is kept small enough to have the index's walk inlined.
  template <bool sorted>
  [[gnu::noinline]] void fill(const std::vector<FreeRect>& rects, const std::vector<PocketPair>* regions) {
    const size_t n = rects.size(), total = n + (regions ? regions->size() : 0);
    p_.resize(total);
    std::pair<double, double>* const at = p_.data();
    double wMax = -INF, hMax = -INF;
    auto put1 = [&](size_t k, const FreeRect& r) __attribute__((always_inline)) {
      double w = r.w + EPS, h = r.h + EPS;
      if constexpr (sorted)
        if (h < w) std::swap(w, h);
      at[k] = {w, h};
      wMax = std::max(wMax, w);
      hMax = std::max(hMax, h);
    };
    const FreeRect* const rs = rects.data();
    for (size_t k = 0; k < n; ++k) put1(k, rs[k]);
    for (size_t k = n; k < total; ++k) put1(k, (*regions)[k - n].rect);
    wMax_ = wMax;
    hMax_ = hMax;
    stairs_ = false;
    if (total <= kScan) return;
    stair_.clear();
    for (const auto& [w, h] : p_)
      if (!std::isnan(w) && !std::isnan(h)) put(w, h);
    stairs_ = true;
  }
  // Whether some rectangle passes `r.w + EPS >= w && r.h + EPS >= h`, as the fit search tests.
  [[gnu::always_inline]] bool admits(double w, double h) {
    // Wider or taller than every rectangle (or NaN): none passes.
    if (!(w <= wMax_ && h <= hMax_)) return false;
    if (stairs_) {
      const size_t lo = wideEnough(w);
      return lo > 0 && stair_[lo - 1].second >= h;
    }
    // The one that passed goes to the front: a walk asks for like sizes one after another, and
    // the answer is the same in any order.
    static_assert(sizeof(std::pair<double, double>) == 2 * sizeof(double), "a pair is read as one");
    const Pair2 need{w, h};
    const auto b = p_.begin(), e = p_.end();
    for (auto it = b; it != e; ++it)
      if (bothHold(pairAt(&it->first) >= need)) {
        if (it != b) std::iter_swap(b, it);
        return true;
      }
    return false;
  }

 private:
  static constexpr size_t kScan = 32;
  // How many lead the staircase by being at least `w` wide. Widths fall strictly along it and
  // heights rise strictly, so the last of them is the tallest.
  [[gnu::always_inline]] size_t wideEnough(double w) const {
    size_t lo = 0, hi = stair_.size();
    while (lo < hi) {
      const size_t m = (lo + hi) / 2;
      if (stair_[m].first >= w)
        lo = m + 1;
      else
        hi = m;
    }
    return lo;
  }
  // Kept as the staircase stands after each rectangle: most are dominated and leave it alone,
  // which costs less than sorting them all.
  void put(double w, double h) {
    const size_t lo = wideEnough(w);
    if (lo > 0 && stair_[lo - 1].second >= h) return;  // one as wide and as tall is there
    // Those no wider and no taller give way: one of the same width before, a run after.
    const size_t from = lo > 0 && stair_[lo - 1].first == w ? lo - 1 : lo;
    size_t to = lo;
    while (to < stair_.size() && stair_[to].second <= h) ++to;
    const auto at = stair_.begin() + static_cast<std::ptrdiff_t>(from);
    if (from == to) {
      stair_.insert(at, {w, h});
    } else {
      *at = {w, h};
      stair_.erase(at + 1, stair_.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  std::vector<std::pair<double, double>>& p_;
  std::vector<std::pair<double, double>>& stair_;
  bool stairs_ = false;
  double wMax_ = -INF, hMax_ = -INF;
};

template <class T>
std::vector<T> exactCopy(std::vector<T>& from) {
  return std::vector<T>(std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// A packing's state after a step's pick and before its commit, or after its last step: all the
// steps after it read.
struct PackState {
  unsigned rules = 0;  // the split rules that go on from here
  int step = 0;
  std::optional<std::pair<size_t, FitChoice>> pick;  // none: the packing had ended, as `done`
  std::vector<uint32_t> gone;
  std::vector<FreeRect> free;
  std::vector<Placement> placements;
  std::vector<CutSegment> cuts;
  KeyValues<unsigned>::Saved failedAt;
  KeyValues<size_t>::Saved overFailedWith;
  unsigned state = 0;
  bool ordered = true, anyPocket = false;
  PackReads reads;
  SheetPack done;
};

// Every field of the configuration but the placement and split rules, with the slab and the lists.
using CourseKey = std::array<uint64_t, 14>;
CourseKey courseKeyOf(const PoolSlab& slab, const std::vector<UnitRef>& all, const std::vector<int>& keys,
                      const PackConfig& cfg) {
  auto id = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(p)); };
  return {id(&slab),
          id(&all),
          all.size(),
          id(&keys),
          static_cast<uint64_t>(cfg.sort),
          0,
          static_cast<uint64_t>(cfg.defectSplit),
          static_cast<uint64_t>(cfg.defectPlan),
          static_cast<uint64_t>(cfg.holeAnchor),
          static_cast<uint64_t>(cfg.holesFirst),
          static_cast<uint64_t>(cfg.pocket),
          static_cast<uint64_t>(cfg.strips),
          bitsOf(cfg.kerf),
          bitsOf(cfg.trim)};
}

// One flag per unit of an n-unit list, set for those a packing took: the `gone` ones.
void flagTaken(std::vector<char>& placed, size_t n, const std::vector<uint32_t>& gone) {
  placed.assign(n, 0);
  for (const uint32_t i : gone) placed[i] = 1;
}

// A course's pairs of placement and split rule, one bit each.
constexpr unsigned PLACEMENT_RULES = static_cast<unsigned>(PlacementRule::BL) + 1;
static_assert(PLACEMENT_RULES * SPLIT_RULES <= 32);
unsigned pairBit(const PackConfig& cfg) {
  return 1u << (static_cast<unsigned>(cfg.placement) * SPLIT_RULES + static_cast<unsigned>(cfg.splitRule));
}
unsigned pairsOfPlacement(unsigned placement) { return ((1u << SPLIT_RULES) - 1) << (placement * SPLIT_RULES); }
unsigned pairsOfSplits(unsigned splits) {
  unsigned m = 0;
  for (unsigned p = 0; p < PLACEMENT_RULES; ++p) m |= splits << (p * SPLIT_RULES);
  return m;
}

// Whether two fits of one unit put it in the same place and commit alike (the score aside,
// which nothing after the choice reads).
bool sameFit(const FitChoice& a, const FitChoice& b) {
  return a.rectIndex == b.rectIndex && a.rot == b.rot && a.overDefect == b.overDefect && sameBits(a.w, b.w) &&
         sameBits(a.h, b.h) && sameBits(a.rect.x, b.rect.x) && sameBits(a.rect.y, b.rect.y) &&
         sameBits(a.rect.w, b.rect.w) && sameBits(a.rect.h, b.rect.h) && a.parts == b.parts;
}

}  // namespace

struct PackForks::Impl {
  struct Course {
    unsigned begun = 0;  // the rules packed on this course, whole or from a fork
    std::vector<std::unique_ptr<PackState>> forks;
    unsigned held() const {
      unsigned r = 0;
      for (const auto& f : forks) r |= f->rules;
      return r;
    }
    PackState* holding(unsigned rule) const {
      for (const auto& f : forks)
        if (f->rules & rule) return f.get();
      return nullptr;
    }
  };
  // Few states are held at once, as each is taken up by the next packing of its course; the
  // bound only keeps a run of courses whose rules are never asked from holding more.
  static constexpr size_t kMostHeld = 256;
  unsigned wanted = 0;
  uint64_t serial = 0;  // this set's own number, never another's
  std::map<CourseKey, Course> courses;
  size_t held = 0;
  // States let go, kept with their lists' room for the next one.
  std::vector<std::unique_ptr<PackState>> spare;
  // Those of the sets gone before on this thread: a run makes a set per slab decision, and
  // each would otherwise grow its states' lists afresh. Every field a packing reads of a state
  // is set when it is taken, so one from another set serves as well.
  static std::vector<std::unique_ptr<PackState>>& pool() {
    thread_local std::vector<std::unique_ptr<PackState>> p;
    return p;
  }
  ~Impl() {
    std::vector<std::unique_ptr<PackState>>& p = pool();
    auto give = [&](std::unique_ptr<PackState>& f) {
      if (p.size() < kMostHeld) p.push_back(std::move(f));
    };
    for (auto& f : spare) give(f);
    for (auto& [key, c] : courses)
      for (auto& f : c.forks) give(f);
  }
  PackState& take(Course& c) {
    if (spare.empty()) {
      std::vector<std::unique_ptr<PackState>>& p = pool();
      if (!p.empty()) {
        spare.push_back(std::move(p.back()));
        p.pop_back();
      } else {
        spare.push_back(std::make_unique<PackState>());
      }
    }
    c.forks.push_back(std::move(spare.back()));
    spare.pop_back();
    ++held;
    return *c.forks.back();
  }
  void release(Course& c, PackState* f) {
    auto at = std::find_if(c.forks.begin(), c.forks.end(), [f](const std::unique_ptr<PackState>& p) { return p.get() == f; });
    spare.push_back(std::move(*at));
    c.forks.erase(at);
    --held;
  }
};

PackForks::PackForks(const std::vector<PackConfig>& configs) : impl_(std::make_unique<Impl>()) {
  static std::atomic<uint64_t> made{0};
  impl_->serial = ++made;
  for (const PackConfig& c : configs) impl_->wanted |= pairBit(c);
}
PackForks::~PackForks() = default;

SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, const PackConfig& cfg) {
  // Units are classed by typeKey and size: units handed in under one typeKey that differ in
  // size are no copies of one another, and one failing to fit says nothing of the other.
  std::map<std::string, int> keyIndex;
  std::vector<int> types(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    std::string key = units[i]->typeKey;
    const double size[2] = {units[i]->w, units[i]->h};
    key.append(reinterpret_cast<const char*>(size), sizeof size);
    types[i] = keyIndex.emplace(std::move(key), static_cast<int>(keyIndex.size())).first->second;
  }
  return packSheet(slab, units, types, cfg);
}

SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, std::vector<int>& keyOf, const PackConfig& cfg) {
  assert(keyOf.size() == units.size());
  std::vector<char> placed;
  SheetPack out = packSheetOf(slab, units, keyOf, cfg, &placed);
  size_t kept = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (placed[i]) continue;
    if (kept != i) {
      units[kept] = std::move(units[i]);
      keyOf[kept] = keyOf[i];
    }
    ++kept;
  }
  units.resize(kept);
  keyOf.resize(kept);
  return out;
}

SheetPack packSheetOf(const PoolSlab& slab, const std::vector<UnitRef>& all, const std::vector<int>& keyOfAll,
                      const PackConfig& cfg, std::vector<char>* placedOut, PackReads* readsOut, PackForks* forks,
                      bool planCuts, double* bigFree) {
  PackReads reads;
  reads.defectSplit = cfg.defectPlan == DefectPlan::split && !slab.defects.empty();
  assert(keyOfAll.size() == all.size());
  ScratchLease lease;
  Scratch& work = *lease;
  // The course this packing shares with packings under other split rules: the fork it goes on
  // from, if one holds its rule, and the rules that have come along with it so far.
  PackForks::Impl::Course* course = nullptr;
  PackState* from = nullptr;
  const unsigned self = pairBit(cfg);
  unsigned alive = 0;
  if (forks) {
    PackForks::Impl& fk = forks->impl();
    course = &fk.courses[courseKeyOf(slab, all, keyOfAll, cfg)];
    from = course->holding(self);
    if (from)
      alive = from->rules &= ~self;
    else
      alive = fk.wanted & ~course->begun & ~course->held() & ~self;
    course->begun |= self;
    if (from && !from->pick) {
      // An ended packing is that of every pair that came along to its end.
      SheetPack pack;
      // A state no other pair goes on from is let go below: its packing is moved out, not copied.
      const bool last = from->rules == 0;
      if (bigFree) {
        if (last)
          pack.placements.swap(from->done.placements);
        else
          pack.placements = from->done.placements;
        *bigFree = largestArea(from->done.free);
      } else if (last) {
        pack = std::move(from->done);
      } else {
        pack = from->done;
      }
      if (placedOut) flagTaken(*placedOut, all.size(), from->gone);
      if (readsOut) *readsOut = from->reads;
      if (from->reads.pocketRegion) {
        if (planCuts)
          pack.cuts = planSegs(stagePlan(slab, pack.placements, cfg.kerf, cfg.trim));
        else if (readsOut)
          readsOut->cutsLeft = true;
      }
      if (from->rules == 0) fk.release(*course, from);
      return pack;
    }
  }
  // The units placed, as positions in `all`, ascending: the rest are still to place, and a
  // placing costs the number placed, not the length of the list.
  std::vector<uint32_t>& gone = work.gone;
  const size_t n = all.size();
  // The packing grows in the scratch lists and leaves them as exact copies.
  struct {
    std::vector<Placement>& placements;
    std::vector<FreeRect>& free;
    std::vector<CutSegment>& cuts;
  } out{work.placements, work.free, work.cuts};
  const double k = cfg.kerf, t = cfg.trim;
  static const std::vector<Defect> kNoDefects;
  const std::vector<Defect>& joinDefects = cfg.defectPlan == DefectPlan::keep ? kNoDefects : slab.defects;

  // Interchangeable units (one typeKey) fit or fail alike on one free-space state, so within
  // one step a key that failed is not tried again.
  KeyValues<char>& failed = work.failed;
  int tryingKey = -1;  // the key firstFit or the walk is trying
  const bool anyDefect = !slab.defects.empty();
  if (!from) {
    if (placedOut) placedOut->assign(all.size(), 0);
    firstFree(work, slab, t, cfg.defectSplit, cfg.defectPlan, k, out.free);
    if (t > EPS) {
      out.cuts.push_back({t, 0, t, slab.h});
      out.cuts.push_back({slab.w - t, 0, slab.w - t, slab.h});
      out.cuts.push_back({0, t, slab.w, t});
      out.cuts.push_back({0, slab.h - t, slab.w, slab.h - t});
    }
  }

  // Finds the first unit (from the front of the list) in `at` (ascending positions) for which
  // `fn` gives a position.
  auto firstFit = [&](const std::vector<uint32_t>& at, auto&& fn) -> std::optional<std::pair<size_t, FitChoice>> {
    failed.clear();
    // Read through local pointers, as in the ordinary walk; the key the last unit failed with
    // is passed without a look-up.
    const uint32_t* const goneAt = gone.data();
    const size_t goneN = gone.size();
    const int* const keyAt = keyOfAll.data();
    int lastFailed = -1;
    size_t g = 0;
    for (const uint32_t i : at) {
      while (g < goneN && goneAt[g] < i) ++g;
      if (g < goneN && goneAt[g] == i) continue;
      const int key = keyAt[i];
      if (key == lastFailed) continue;
      if (failed.get(static_cast<size_t>(key))) {
        lastFailed = key;
        continue;
      }
      tryingKey = key;
      if (auto f = fn(*all[i])) return std::make_pair(size_t{i}, std::move(*f));
      failed.set(static_cast<size_t>(key), 1);
      lastFailed = key;
    }
    return std::nullopt;
  };
  // The number of parts placed when the key's last over-defect search found nothing (0: none).
  KeyValues<size_t>& overFailedWith = work.overFailedWith;
  OverDefectSearch overSearch(slab, cfg, &all, &keyOfAll, forks ? forks->impl().serial : 0);
  auto overDefect = [&](const Unit& u) {
    const size_t key = static_cast<size_t>(tryingKey);
    auto f = overSearch.best(u, key, out.placements, &reads.holeAnchor, overFailedWith.get(key));
    overFailedWith.set(key, f ? 0 : out.placements.size());
    return f;
  };
  std::optional<std::vector<PocketPair>> regions;  // of the current free list
  // Pocket regions are made from notch spaces alone: a list without one has none, and a unit no
  // rectangle takes is not sent over the list again to find that out.
  std::optional<std::vector<PocketPair>> noRegions{std::in_place};

  // Free-space states are numbered; every rectangle carries the state it came in with. A
  // rectangle stays in the list, unchanged, from its state until it leaves, so one that is
  // older than a state at which a key found no ordinary fit does not take that key either:
  // while the list runs from older to newer, such a key is tried on the newer tail alone.
  unsigned state = 1;
  if (!from)
    for (FreeRect& f : out.free) f.gen = state;
  bool ordered = true;  // gens never fall along the list
  bool anyPocket = false;  // some rectangle of the list is a notch's space (pocket regions may exist)
  KeyValues<unsigned>& failedAt = work.failedAt;  // state of the key's last failure
  // The widest and the tallest rectangle's sides (NaN sides aside, which pass no size test).
  double wMax = -INF, hMax = -INF;
  auto stampNew = [&] {
    ++state;
    ordered = true;
    anyPocket = false;
    wMax = hMax = -INF;
    unsigned last = 0;
    for (FreeRect& f : out.free) {
      if (f.gen == 0) f.gen = state;
      if (f.gen < last) ordered = false;
      last = f.gen;
      if (f.pk) anyPocket = true;
      wMax = std::max(wMax, f.w);
      hMax = std::max(hMax, f.h);
    }
  };
  auto bound = [&] {
    for (const FreeRect& f : out.free) wMax = std::max(wMax, f.w), hMax = std::max(hMax, f.h);
  };
  if (!from) {
    for (const FreeRect& f : out.free)
      if (f.pk) anyPocket = true;
    bound();
  }
  // How many units lead the list placed: gone ascends, so gone[j] == j holds for a leading run
  // of it. Kept as units are placed, and found afresh for the gone a packing goes on from.
  size_t lead = 0;
  auto leadOf = [&] {
    size_t g = 0;
    for (size_t hi = gone.size(); g < hi;) {
      const size_t m = (g + hi) / 2;
      if (gone[m] == m)
        g = m + 1;
      else
        hi = m;
    }
    return g;
  };
  size_t searchedFrom = 0;  // where the last ordinary search began
  // What it sized the unit into: the picked unit's, for the other placement rules to score alone.
  FitSizing searchedSizes;
  auto ordinary = [&](const Unit& u) {
    const unsigned since = failedAt.get(static_cast<size_t>(tryingKey));
    size_t from = 0;
    if (since != 0 && ordered) {
      // With no pocket region the answer is the tail's alone: a tail no orientation fits by
      // size fails without the search. The tail is sized up as it is found.
      bool sized = anyPocket && cfg.pocket;
      from = out.free.size();
      while (from > 0 && out.free[from - 1].gen > since) {
        const FreeRect& r = out.free[--from];
        if (sized) continue;
        for (const Orientation& o : u.orients)
          if (r.w + EPS >= o.w && r.h + EPS >= o.h) {
            sized = true;
            break;
          }
      }
      if (!sized) {
        failedAt.set(static_cast<size_t>(tryingKey), state);
        return std::optional<FitChoice>{};
      }
    }
    searchedFrom = from;
    searchedSizes.valid = false;
    auto f = bestRectFor(u, out.free, cfg, slab.defects, anyPocket ? regions : noRegions, from, &searchedSizes);
    if (!f) failedAt.set(static_cast<size_t>(tryingKey), state);
    return f;
  };

  // The ordinary search places a unit only where some orientation passes a rectangle's or a
  // pocket region's size test, so the walk passes over, unasked, every unit that passes none.
  // Such a unit would have failed: leaving its failure unrecorded only widens its next search
  // by rectangles that were there now and are still too small, which changes no answer.
  // A list of at most kShortList units is walked in order to its end, as there the index costs
  // more than it passes over. On a longer one the walk in order takes the first unit still to
  // place alone, which often fits, and the index and the size fronts the rest: the index's size
  // test passes over, unsearched, most of the units that pass the bounds and fit nowhere.
  constexpr size_t kShortList = 12;
  const size_t plainUnits = n <= kShortList ? kShortList : 1;
  SizeIndex bySize(work);
  SizeFront front(work.front, work.frontStair), sortedFront(work.sortedFront, work.sortedStair);
  // A unit of a key that has not failed this step (both walks pass the others before the call).
  // Always inlined: the walk calls it once a unit, and clang
  // left them out of line, where in wasm each call pays a whole function entry.
  auto tryUnit = [&](size_t j) __attribute__((always_inline)) -> std::optional<FitChoice> {
    const int key = keyOfAll[j];
    tryingKey = key;
    auto f = ordinary(*all[j]);
    if (!f) failed.set(static_cast<size_t>(key), 1);
    return f;
  };
  // The ordinary walk's pick goes into `into` (empty), made there rather than moved through the
  // returns.
  auto firstOrdinary = [&](std::optional<std::pair<size_t, FitChoice>>& into) {
    failed.clear();
    // The first few units still to place in order, then the rest from the position reached. The
    // units placed that lead the list are passed at once.
    size_t g = lead;
    // With no pocket region to try, a unit wider or taller in every orientation than every
    // rectangle fails the search: its failure is recorded as the search would record it, without
    // the search.
    const bool byBounds = !(cfg.pocket && anyPocket);
    // The lists are read through local pointers: stores into the per-key records in between
    // would otherwise have each length and start read again every unit.
    const uint32_t* const goneAt = gone.data();
    const size_t goneN = gone.size();
    const int* const keyAt = keyOfAll.data();
    const UnitRef* const unitAt = all.data();
    const double wFit = wMax + EPS, hFit = hMax + EPS;
    // Units of a key come in runs: the key the last unit failed with is passed without a look-up.
    int lastFailed = -1;
    size_t i = g, tried = 0;
    for (; i < n && tried < plainUnits; ++i) {
      if (g < goneN && goneAt[g] == i) {
        ++g;
        continue;
      }
      ++tried;
      const int key = keyAt[i];
      if (key == lastFailed) continue;
      if (failed.get(static_cast<size_t>(key))) {
        lastFailed = key;
        continue;
      }
      if (byBounds) {
        bool may = false;
        for (const Orientation& o : unitAt[i]->orients)
          if (wFit >= o.w && hFit >= o.h) {
            may = true;
            break;
          }
        if (!may) {
          failedAt.set(static_cast<size_t>(key), state);
          failed.set(static_cast<size_t>(key), 1);
          lastFailed = key;
          continue;
        }
      }
      if (auto f = tryUnit(i)) return void(into.emplace(i, std::move(*f)));
      lastFailed = key;
    }
    while (g < goneN && goneAt[g] == i) ++i, ++g;
    if (i >= n) return;
    if (!bySize.built()) bySize.build(all, gone, forks ? forks->impl().serial : 0);
    const bool inRegions = cfg.pocket && anyPocket;
    if (inRegions && !regions) regions = pocketPairs(out.free, cfg.kerf);
    // Both fronts hold the free list's rectangles and the pocket regions.
    const std::vector<PocketPair>* const frontRegions = inRegions ? &*regions : nullptr;
    sortedFront.fill<true>(out.free, frontRegions);
    // The front of the rectangles as they lie is made when a unit first needs it: a unit that may
    // turn either way (or a square) passes it exactly when its sides pass the sorted front, which
    // the index has just asked.
    bool frontMade = false;
    auto sides = [&](double s, double l) { return sortedFront.admits(s, l); };
    // A key that failed this step fails for every unit of its run, which the walk then passes
    // over at once, without asking the index for each of them.
    for (size_t j = bySize.first(i, sides); j < n; j = bySize.first(j + 1, sides)) {
      const int key = keyAt[j];
      // A key that failed this step is passed over as tryUnit would pass it, before the dearer tests.
      if (failed.get(static_cast<size_t>(key))) {
        while (j + 1 < n && keyAt[j + 1] == key) ++j;
        continue;
      }
      const std::vector<Orientation>& os = all[j]->orients;
      const bool turns = os.size() == 2 ? os[0].w == os[1].h && os[0].h == os[1].w : os.size() == 1 && os[0].w == os[0].h;
      if (!turns) {
        if (!frontMade) {
          front.fill<false>(out.free, frontRegions);
          frontMade = true;
        }
        if (std::none_of(os.begin(), os.end(), [&](const Orientation& o) { return front.admits(o.w, o.h); })) continue;
      }
      // Placed units and the padding hold infinities, which only an endless rectangle admits.
      if (std::binary_search(gone.begin(), gone.end(), static_cast<uint32_t>(j))) continue;
      if (auto f = tryUnit(j)) return void(into.emplace(j, std::move(*f)));
      while (j + 1 < n && keyAt[j + 1] == key) ++j;  // the key failed
    }
    return;
  };

  int step = 0;
  std::optional<std::pair<size_t, FitChoice>> pick;
  // Keeps the state as it stands, with the step's pick `at`, for `rules`, which part here from
  // this packing.
  auto keep = [&](unsigned rules, const std::optional<std::pair<size_t, FitChoice>>& at) {
    PackForks::Impl& fk = forks->impl();
    if (fk.held >= PackForks::Impl::kMostHeld) return;  // those rules will start afresh
    PackState* f = &fk.take(*course);
    f->rules = rules;
    f->step = step;
    f->pick = at;
    f->gone = gone;
    f->free = out.free;
    f->placements = out.placements;
    f->cuts = out.cuts;
    failedAt.save(f->failedAt);
    overFailedWith.save(f->overFailedWith);
    f->state = state;
    f->ordered = ordered;
    f->anyPocket = anyPocket;
    f->reads = reads;
  };
  auto release = [&](PackState* f) { forks->impl().release(*course, f); };
  PackState* resumed = nullptr;  // the fork whose pick this packing commits first
  if (from) {
    if (from->rules == 0) {
      // The fork is let go below: its lists change places with the scratch's empty ones, which
      // keep their room for the state's next use, in place of a copy of each.
      gone.swap(from->gone);
      out.free.swap(from->free);
      out.placements.swap(from->placements);
      out.cuts.swap(from->cuts);
    } else {
      gone = from->gone;
      out.free = from->free;
      out.placements = from->placements;
      out.cuts = from->cuts;
    }
    failedAt.load(from->failedAt);
    overFailedWith.load(from->overFailedWith);
    state = from->state;
    ordered = from->ordered;
    anyPocket = from->anyPocket;
    bound();
    reads = from->reads;
    step = from->step;
    if (from->rules == 0)
      pick = std::move(from->pick);
    else
      pick = from->pick;
    if (placedOut) flagTaken(*placedOut, all.size(), gone);
    lead = leadOf();
    // The pairs still in the fork part at its pick, or come along.
    if (from->rules == 0)
      release(from);
    else
      resumed = from;
  }

  for (; step < PACK_MAX_STEPS && gone.size() < n; ++step) {
    if (!pick) {
      regions.reset();
      bool triedOver = false;
      // Only a unit of a key that some holed unit has may be set over a defect: the search over
      // defects finds nothing for the others and reads nothing, so its walk passes them, and a
      // list without a hole is not walked.
      if (anyDefect && holesFirstOn(cfg) && overSearch.anyHoles() && uncoveredDefect(slab, out.placements)) {
        pick = firstFit(overSearch.holedPositions(), overDefect);
        triedOver = true;
      }
      if (!pick) firstOrdinary(pick);
      if (!pick && anyDefect && !triedOver && overSearch.anyHoles())
        pick = firstFit(overSearch.holedPositions(), overDefect);
      if (!pick) break;
    }

    const size_t idx = pick->first;  // the unit's position in `all`
    const FitChoice& fit = pick->second;
    if (alive) {
      // The pairs whose placement rule puts the unit where this one does; a fork's pairs share
      // its pick. The search over defects reads neither rule.
      unsigned together = ~0u;
      if (!resumed && !fit.overDefect) {
        const unsigned own = static_cast<unsigned>(cfg.placement);
        for (unsigned q = 0; q < PLACEMENT_RULES; ++q) {
          const unsigned theirs = alive & pairsOfPlacement(q);
          if (q == own || !theirs) continue;
          PackConfig other = cfg;
          other.placement = static_cast<PlacementRule>(q);
          auto alt = bestRectFor(*all[idx], out.free, other, slab.defects, anyPocket ? regions : noRegions, searchedFrom,
                                 searchedSizes);
          if (alt && sameFit(*alt, fit)) continue;
          together &= ~theirs;
          if (alt) keep(theirs, std::make_pair(idx, std::move(*alt)));
        }
      }
      // A part set over a defect is cut out in the defect split's style, whatever the split rule.
      const unsigned alike = fit.overDefect ? ~0u : pairsOfSplits(rulesCommittingAlike(out.free, fit, cfg));
      if (resumed) {
        // The fork holds the rules that part here from this packing as well.
        resumed->rules &= ~alike;
        if (resumed->rules == 0) release(resumed);
      } else if (alive & together & ~alike) {
        keep(alive & together & ~alike, pick);
      }
      alive &= together & alike;
    }
    resumed = nullptr;
    out.placements.push_back(Placement{all[idx], fit.rect.x, fit.rect.y, fit.w, fit.h, fit.rot});
    const Placement& p = out.placements.back();  // nothing else is added to placements this step

    if (fit.overDefect) {
      carveOut(out.free, p, k, cfg.defectSplit, true);
      reads.defectSplit = true;
      merge(out.free, joinDefects, true);
      out.cuts.push_back({p.x + p.w, p.y, p.x + p.w, p.y + p.h});
      out.cuts.push_back({p.x, p.y + p.h, p.x + p.w, p.y + p.h});
      out.cuts.push_back({p.x, p.y, p.x, p.y + p.h});
      out.cuts.push_back({p.x, p.y, p.x + p.w, p.y});
    } else {
      if (fit.isPocket()) reads.pocketRegion = true;
      commit(out.free, joinDefects, fit, cfg, &out.cuts, true);
    }

    if (auto pocket = notchRect(p, k)) {
      const NotchGeom g = notchGeom(p);
      const double vx = g.left ? p.x + g.nw : p.x + p.w - g.nw;
      out.cuts.push_back({vx, p.y + p.h - g.nh, vx, p.y + p.h});
      const double hy = p.y + p.h - g.nh;
      const double hx1 = g.left ? p.x : p.x + p.w - g.nw;
      const double hx2 = g.left ? p.x + g.nw : p.x + p.w;
      out.cuts.push_back({hx1, hy, hx2, hy});
      if (!hitsDefect(*pocket, slab.defects)) {
        out.free.push_back(*pocket);
        prune(out.free, true);
      }
    }

    if (placedOut) (*placedOut)[idx] = 1;
    bySize.remove(idx);
    gone.insert(std::lower_bound(gone.begin(), gone.end(), static_cast<uint32_t>(idx)), static_cast<uint32_t>(idx));
    if (idx == lead)
      while (lead < gone.size() && gone[lead] == lead) ++lead;
    stampNew();
#ifndef NDEBUG
    checkInvariants(slab, cfg, out.placements, out.free);
#endif
    pick.reset();
  }
  // Only the stage plan knows how a part sticking out of a notch is separated. It is planned
  // last: the packing kept for the forks goes without, and each packing asked plans its own.
  SheetPack pack;
  // The pairs that came along to the end have this packing: it is kept whole for them.
  const bool keepDone = alive && forks->impl().held < PackForks::Impl::kMostHeld;
  if (bigFree) *bigFree = largestArea(out.free);
  if (!bigFree) {
    if (!reads.pocketRegion) pack.cuts = exactCopy(out.cuts);
    pack.free = exactCopy(out.free);
  }
  pack.placements = exactCopy(out.placements);
  if (keepDone) {
    PackState& f = forks->impl().take(*course);
    f.rules = alive;
    f.pick.reset();
    f.gone = gone;
    f.reads = reads;
    if (bigFree) {
      // Its free list and cuts go to the state alone, into the room it keeps.
      f.done.placements = pack.placements;
      f.done.free = out.free;
      if (reads.pocketRegion)
        f.done.cuts.clear();
      else
        f.done.cuts = out.cuts;
    } else {
      f.done = pack;
    }
  }
  if (reads.pocketRegion) {
    if (planCuts)
      pack.cuts = planSegs(stagePlan(slab, pack.placements, k, t));
    else
      reads.cutsLeft = true;
  }
  if (readsOut) *readsOut = reads;
  return pack;
}

}  // namespace plankora
