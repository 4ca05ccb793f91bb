#include "sawplan/sawplan.hpp"

#include <cstdint>
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "units/tolerances.hpp"

namespace plankora {

namespace {

template <class B>
double startOf(const B& r, char d) { return d == 'V' ? r.x : r.y; }
template <class B>
double endOf(const B& r, char d) { return d == 'V' ? r.x + r.w : r.y + r.h; }
double extentOf(const Box& r, char d) { return d == 'V' ? r.w : r.h; }
char otherOf(char d) { return d == 'V' ? 'H' : 'V'; }

Region slice(const Region& R, char d, double a, double b) {
  return d == 'V' ? Region{a, R.y, b - a, R.h} : Region{R.x, a, R.w, b - a};
}

// Shorter and longer side in hundredths, and which way the piece lies: equal signatures mean
// interchangeable pieces. (Sides equal to two decimals, as they would be written, are equal.)
using SizeSignature = std::array<long long, 5>;
SizeSignature sizeSignature(double w, double h) {
  auto hundredths = [](double v, long long& neg, long long& a) {
    const double r = roundHalfUp(v * 100);
    neg = r < 0;
    a = toLongLong(std::abs(r));
  };
  SizeSignature s{};
  hundredths(std::min(w, h), s[0], s[1]);
  hundredths(std::max(w, h), s[2], s[3]);
  s[4] = w >= h;
  return s;
}

struct SawChoice;
// Choices live as long as their search, which keeps them all; the memo shares them.
using ChoiceRef = const SawChoice*;

// A part of a choice: its region, its pieces (a run of the search's shared list of pieces) and
// how it is cut. Kids and their pieces are appended to lists the search keeps, so that offering a
// choice allocates nothing of its own.
struct SawKid {
  Region R;
  std::size_t p0 = 0;  // the pieces: lists_[p0, p0 + pn)
  std::size_t pn = 0;
  ChoiceRef r = nullptr;
};

using Pieces = std::span<const std::size_t>;

enum class PlanKind { none, cut, grid, notch };

struct SawChoice {
  double cost = INF;
  double rank = 9;
  PlanKind kind = PlanKind::none;
  char d = 0;                    // cut and grid
  double c = 0;                  // cut
  std::vector<double> cs;        // grid: row lines
  std::vector<double> common;    // grid: common lines
  NotchCorner N;                 // notch
  NotchSplit np;                 // notch
  // kids_[k0, k0 + kn) of the search. Cut: before, after; grid: cells strip by strip; notch: arm,
  // pocket, column.
  std::size_t k0 = 0;
  std::size_t kn = 0;

  // As a choice made afresh, keeping the room of its lists.
  void reset() {
    cost = INF;
    rank = 9;
    kind = PlanKind::none;
    d = 0;
    c = 0;
    cs.clear();
    common.clear();
    N = NotchCorner{};
    np = NotchSplit{};
    k0 = 0;
    kn = 0;
  }

  // Turns this choice into a single cut in place: a choice is large to make and move, and the
  // search's best is replaced by a cut more often than by anything else.
  void becomeCut(char dir, double line, double cost_, double rank_, std::size_t kids) {
    if (kind == PlanKind::grid) {
      cs.clear();
      common.clear();
    }
    if (kind == PlanKind::notch) {
      N = NotchCorner{};
      np = NotchSplit{};
    }
    kind = PlanKind::cut;
    d = dir;
    c = line;
    cost = cost_;
    rank = rank_;
    k0 = kids;
    kn = 2;
  }
};

ChoiceRef impossible() {
  static const SawChoice r;
  return &r;
}
ChoiceRef nothingToCut() {
  static const SawChoice r = [] {
    SawChoice c;
    c.cost = 0;
    c.rank = 0;
    return c;
  }();
  return &r;
}

struct SearchRoom;

class Search {
 public:
  Search(std::vector<PlanPiece>& ps, const std::vector<NotchCorner>& notches, double k, char longDir,
         SearchRoom& room);

  double work() const { return work_; }
  const std::vector<std::size_t>& lists() const { return lists_; }
  const std::vector<SawKid>& kids() const { return kids_; }

  // The lines R can be cut along in direction d, ascending, into `kept`.
  void candidates(const Region& R, const std::vector<std::size_t>& P, char d, std::vector<double>& kept) {
    work_ += 2.0 * static_cast<double>(P.size());
    const double s = startOf(R, d), e = endOf(R, d);
    // Among many pieces, the pieces by start, each holding the furthest end up to it: a line's
    // kerf band is entered exactly when a piece starting before the band's end reaches past the
    // line. A few pieces are simply each looked at.
    const bool sweep = P.size() > 16;
    std::vector<std::pair<double, double>>& reach = reach_;
    reach.clear();
    if (sweep) {
      for (std::size_t i : P) reach.emplace_back(startOf(ps_[i], d), endOf(ps_[i], d));
      std::sort(reach.begin(), reach.end());
      double far = -INF;
      for (auto& r : reach) r.second = far = std::max(far, r.second);
    }
    auto entered = [&](double c) {
      if (!sweep) {
        for (std::size_t i : P)
          if (endOf(ps_[i], d) > c + EPS && startOf(ps_[i], d) < c + k_ - EPS) return true;
        return false;
      }
      const auto started = std::lower_bound(
          reach.begin(), reach.end(), c + k_ - EPS,
          [](const std::pair<double, double>& r, double v) { return r.first < v; });
      return started != reach.begin() && (started - 1)->second > c + EPS;
    };
    kept.clear();
    // Inlined at both calls: clang leaves it out of line, and in wasm a call per line is dear.
    auto consider = [&](double c) __attribute__((always_inline)) {
      if (!std::isfinite(c) || c <= s + EPS || c + k_ >= e - EPS) return;
      // Kept lines ascend, so a line within EPS of one is within EPS of a nearest neighbour.
      const auto at = std::lower_bound(kept.begin(), kept.end(), c);
      if (at != kept.end() && std::abs(*at - c) <= EPS) return;
      if (at != kept.begin() && std::abs(*(at - 1) - c) <= EPS) return;
      if (entered(c)) return;
      if (d == 'V')
        for (const NotchCorner& N : notches_)
          if (std::abs(c - N.xN) < EPS && R.y < N.yN - EPS && R.y + R.h > N.top + EPS) return;
      kept.insert(at, c);
    };
    for (std::size_t i : P) {
      consider(endOf(ps_[i], d));
      consider(startOf(ps_[i], d) - k_);
    }
  }

  // A region's key: its corner and sides rounded, as regions alike to that are one.
  using Key = std::array<long long, 4>;

  ChoiceRef solve(const Region& R, const std::vector<std::size_t>& P) {
    const Key key = keyOf(R);
    if (ChoiceRef known = memo_.find(key)) return known;
    return solveNew(key, R, P);
  }

 private:
  // solve for a region the memo does not know, under its key.
  ChoiceRef solveNew(const Key& key, const Region& R, const std::vector<std::size_t>& P) {
    if (work_ > SAW_BUDGET) return impossible();
    if (P.empty()) return memo_.put(key, nothingToCut());
    // The parts of a cut take only the pieces inside them, so a piece reaching out of its region
    // (a part on the slab's trim band) fits no option; only alone may it fill its region.
    const bool inside = std::all_of(P.begin(), P.end(), [&](std::size_t i) { return within(ps_[i], R); });
    if (!inside) return memo_.put(key, P.size() == 1 ? nothingToCut() : impossible());

    SawChoice& best = newChoice();
    auto beats = [&](double cost, double rank) {
      return best.cost - cost > SAW_COST_EPS ||
             (std::abs(best.cost - cost) <= SAW_COST_EPS && rank < best.rank);
    };
    auto offer = [&](SawChoice&& opt) {
      if (beats(opt.cost, opt.rank)) best = std::move(opt);
    };

    const Frame frame(*this);
    Level& lv = frame.lv;
    // The grids ask again for the lines of R each way; they are found once and counted as work
    // at every asking.
    bool found[2] = {false, false};
    auto linesOf = [&](char d) -> const std::vector<double>& {
      const int i = d == 'V' ? 0 : 1;
      if (found[i]) {
        work_ += 2.0 * static_cast<double>(P.size());
      } else {
        candidates(R, P, d, lv.cands[i]);
        found[i] = true;
      }
      return lv.cands[i];
    };

    for (char d : {'V', 'H'}) {
      const std::vector<double>& cands = linesOf(d);
      for (double c : cands) {
        const Region before = slice(R, d, startOf(R, d), c);
        const Region after = slice(R, d, c + k_, endOf(R, d));
        std::vector<std::size_t>& pb = lv.pb;
        std::vector<std::size_t>& pa = lv.pa;
        // The pieces are shared out between the parts only when a part is to be solved or the
        // cut may win: a part the memo knows is known by its region alone. (Solved in the same
        // order as ever, before first.) Inlined for the reason of candidates' consider.
        bool shared = false;
        auto share = [&]() __attribute__((always_inline)) {
          shared = true;
          pb.clear();
          pa.clear();
          return split2(P, d, c, pb, pa);
        };
        const Key kb = keyOf(before);
        ChoiceRef rb = memo_.find(kb);
        if (!rb) {
          if (!share()) continue;
          rb = solveNew(kb, before, pb);
        }
        const Key ka = keyOf(after);
        ChoiceRef ra = memo_.find(ka);
        if (!ra) {
          if (!shared && !share()) continue;
          ra = solveNew(ka, after, pa);
        }
        const double cost = (d == 'V' ? R.h : R.w) + SAW_PEN + rb->cost + ra->cost;
        // A cut dearer than the best by more than the tie band loses whatever its rank, which
        // compares the parts' pieces.
        if (!(best.cost - cost >= -SAW_COST_EPS)) continue;
        if (!shared && !share()) continue;
        const double rank = pb.empty() || pa.empty() ? 1 : (sameSizes(pb, pa) ? 2 : 0);
        if (!beats(cost, rank)) continue;
        best.becomeCut(d, c, cost, rank, kids_.size());
        kids_.push_back(kidOf(before, pb, rb));
        kids_.push_back(kidOf(after, pa, ra));
      }
      if (!cands.empty()) grid(R, P, d, cands, lv, linesOf, beats, offer);
    }

    for (const NotchCorner& N : notches_) {
      for (NotchSplit& np : notchParts(R, ps_, P, N, k_)) {
        SawChoice opt;
        opt.kind = PlanKind::notch;
        opt.rank = 0;
        opt.N = N;
        opt.cost = (np.hx1 - np.hx0 + SAW_PEN) + (np.vy1 - N.yN + SAW_PEN);
        std::array<ChoiceRef, 3> rs{};
        for (std::size_t j = 0; j < np.parts.size(); ++j) {
          rs[j] = solve(np.parts[j].R, np.parts[j].P);
          opt.cost += rs[j]->cost;
        }
        // The parts are solved first: their own kids go to the lists meanwhile.
        opt.k0 = kids_.size();
        opt.kn = np.parts.size();
        for (std::size_t j = 0; j < np.parts.size(); ++j) kids_.push_back(kidOf(np.parts[j].R, np.parts[j].P, rs[j]));
        opt.np = std::move(np);
        offer(std::move(opt));
      }
    }

    if (std::isinf(best.cost) && P.size() == 1 && work_ <= SAW_BUDGET) {
      // The piece fills its region.
      best.cost = 0;
      best.rank = 0;
    }
    return memo_.put(key, &best);
  }

 private:
  // The memo: open addressing in one flat table, as a node per entry costs more than the lookup.
  // It is only ever looked up, never walked, so the hash decides no order.
  class Memo {
   public:
    Memo() : slots_(256) {}
    // Empty again; a table grown large for one slab is not kept for the next.
    void clear() {
      slots_.assign(256, Slot{});
      used_ = 0;
    }
    ChoiceRef find(const Key& k) const {
      for (std::size_t i = hash(k) & mask();; i = (i + 1) & mask()) {
        const Slot& s = slots_[i];
        if (!s.v) return nullptr;
        if (same(s.k, k)) return s.v;
      }
    }
    ChoiceRef put(const Key& k, ChoiceRef v) {
      if (2 * (used_ + 1) > slots_.size()) grow();
      Slot& s = slotOf(slots_, k);
      if (!s.v) ++used_;
      s.k = k;
      s.v = v;
      return v;
    }

   private:
    struct Slot {
      Key k{};
      ChoiceRef v = nullptr;  // every choice stored is a real one, so null marks a free slot
    };
    // The keys' fields compared in line, as the array's own comparison calls memcmp.
    static bool same(const Key& a, const Key& b) {
      return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
    }
    static std::uint64_t hash(const Key& k) {
      // 64-bit FNV-1a in both builds; wasm's size_t is 32 bits wide.
      std::uint64_t h = 1469598103934665603ull;
      for (long long v : k) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
      return h ^ (h >> 32);
    }
    std::size_t mask() const { return slots_.size() - 1; }
    static Slot& slotOf(std::vector<Slot>& slots, const Key& k) {
      const std::size_t m = slots.size() - 1;
      for (std::size_t i = hash(k) & m;; i = (i + 1) & m)
        if (!slots[i].v || same(slots[i].k, k)) return slots[i];
    }
    void grow() {
      std::vector<Slot> next(2 * slots_.size());
      for (const Slot& s : slots_)
        if (s.v) slotOf(next, s.k) = s;
      slots_ = std::move(next);
    }
    std::vector<Slot> slots_;  // a power of two in size, at most half full
    std::size_t used_ = 0;
  };
  static Key keyOf(const Region& R) {
    const double f = powerOfTen(SAW_KEY_DECIMALS);
    auto r3 = [f](double v) {
      // Every region is keyed, and sizes lie at or above zero: there the cast truncates as the
      // floor of the half-up rounding would, without its call.
      const double up = v * f + 0.5;
      if (up >= 0 && up < 9.2e18) return static_cast<long long>(up);
      return toLongLong(roundHalfUp(v * f));
    };
    return {r3(R.x), r3(R.y), r3(R.w), r3(R.h)};
  }

  SawKid kidOf(const Region& R, const std::vector<std::size_t>& P, ChoiceRef r) {
    SawKid k{R, lists_.size(), P.size(), r};
    lists_.insert(lists_.end(), P.begin(), P.end());
    return k;
  }

  SawChoice& newChoice() {
    if (usedInBlock_ == kBlock) {
      if (++block_ == blocks_.size()) blocks_.push_back(std::make_unique<SawChoice[]>(kBlock));
      usedInBlock_ = 0;
    }
    SawChoice& c = blocks_[block_][usedInBlock_++];
    c.reset();
    return c;
  }

  // Working lists of one depth of the search, lent to each call at that depth in turn.
  struct Level {
    std::array<std::vector<double>, 2> cands;  // lines along V, H
    std::vector<std::size_t> pb, pa;
    // A grid's rows and cells.
    std::vector<Region> strips, cellR;
    std::vector<std::vector<std::size_t>> stripPs, cellP;
    std::vector<ChoiceRef> cellC;
    std::vector<double> common;
    std::vector<char> held;
  };
  struct Frame {
    explicit Frame(Search& s) : s(s), lv(s.enter()) {}
    ~Frame() { --s.depth_; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Search& s;
    Level& lv;
  };
  Level& enter() {
    // A deque: a deeper level added keeps the others in place.
    if (levels_.size() <= depth_) levels_.emplace_back();
    return levels_[depth_++];
  }

  // Shares the pieces of R between the parts before and after a cut at c; false when some piece
  // lies in neither. The pieces lie within R, so only the cut's axis decides.
  bool split2(const std::vector<std::size_t>& P, char d, double c, std::vector<std::size_t>& pa,
              std::vector<std::size_t>& pb) const {
    for (std::size_t i : P) {
      const bool inA = endOf(ps_[i], d) <= c + EPS, inB = startOf(ps_[i], d) >= c + k_ - EPS;
      if (inA) pa.push_back(i);
      if (inB) pb.push_back(i);
      if (!inA && !inB) return false;
    }
    return true;
  }

  // Equal pieces: the same sorted list of size signatures (compared by their ids).
  bool sameSizes(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
    if (a.size() != b.size()) return false;
    auto sig = [&](const std::vector<std::size_t>& P, std::vector<int>& s) {
      s.clear();
      for (std::size_t i : P) s.push_back(sigId_[i]);
      std::sort(s.begin(), s.end());
    };
    sig(a, sigA_);
    sig(b, sigB_);
    return sigA_ == sigB_;
  }

  template <class LinesOf, class Beats, class Offer>
  void grid(const Region& R, const std::vector<std::size_t>& P, char d,
            const std::vector<double>& cs, Level& lv, LinesOf& linesOf, Beats& beats, Offer& offer) {
    const char od = otherOf(d);
    const std::size_t nStrips = cs.size() + 1;
    std::vector<Region>& strips = lv.strips;
    std::vector<std::vector<std::size_t>>& stripPs = lv.stripPs;
    strips.clear();
    if (stripPs.size() < nStrips) stripPs.resize(nStrips);
    std::vector<char>& held = lv.held;
    held.assign(P.size(), 0);
    for (std::size_t s = 0; s < nStrips; ++s) {
      const double lo = s == 0 ? startOf(R, d) : cs[s - 1] + k_;
      const double hi = s < cs.size() ? cs[s] : endOf(R, d);
      strips.push_back(slice(R, d, lo, hi));
      std::vector<std::size_t>& sp = stripPs[s];
      sp.clear();
      for (std::size_t q = 0; q < P.size(); ++q)
        if (within(ps_[P[q]], strips.back())) {
          sp.push_back(P[q]);
          held[q] = 1;
        }
      if (sp.empty()) return;
    }
    if (std::any_of(held.begin(), held.end(), [](char h) { return !h; })) return;

    // Lines lying at a piece edge in every row cross all the rows at once.
    std::vector<double>& common = lv.common;
    common = linesOf(od);
    std::vector<double>& own = own_;
    for (std::size_t s = 0; s < nStrips; ++s) {
      if (common.empty()) {
        // No line is left to keep: the rows still to look at are counted as work, as their
        // lines would have been, and not looked at.
        work_ += 2.0 * static_cast<double>(stripPs[s].size());
        continue;
      }
      candidates(strips[s], stripPs[s], od, own);
      // Both ascend: a line within EPS of some own line is within EPS of a nearest one.
      std::size_t kept = 0;
      for (double c : common) {
        const auto at = std::lower_bound(own.begin(), own.end(), c);
        if ((at != own.end() && std::abs(*at - c) <= EPS) ||
            (at != own.begin() && std::abs(*(at - 1) - c) <= EPS))
          common[kept++] = c;
      }
      common.resize(kept);
    }
    if (common.empty()) return;

    double cost = static_cast<double>(cs.size()) * ((d == 'V' ? R.h : R.w) + SAW_PEN) +
                  static_cast<double>(common.size()) * ((d == 'V' ? R.w : R.h) + SAW_PEN);
    const double rank = d == longDir_ ? 0 : 0.5;
    const std::size_t nCols = common.size() + 1;
    std::vector<Region>& cellR = lv.cellR;
    std::vector<std::vector<std::size_t>>& cellP = lv.cellP;
    cellR.clear();
    if (cellP.size() < nStrips * nCols) cellP.resize(nStrips * nCols);
    std::vector<char>& inCell = lv.held;
    for (std::size_t s = 0; s < nStrips; ++s) {
      const std::vector<std::size_t>& sp = stripPs[s];
      inCell.assign(sp.size(), 0);
      for (std::size_t b = 0; b < nCols; ++b) {
        const double lo = b == 0 ? startOf(R, od) : common[b - 1] + k_;
        const double hi = b < common.size() ? common[b] : endOf(R, od);
        cellR.push_back(slice(strips[s], od, lo, hi));
        std::vector<std::size_t>& cp = cellP[cellR.size() - 1];
        cp.clear();
        for (std::size_t q = 0; q < sp.size(); ++q)
          if (within(ps_[sp[q]], cellR.back())) {
            cp.push_back(sp[q]);
            inCell[q] = 1;
          }
      }
      if (std::any_of(inCell.begin(), inCell.end(), [](char h) { return !h; })) return;
    }
    // The cells are solved whether or not the grid wins; their choices are kept only if it does.
    std::vector<ChoiceRef>& cellC = lv.cellC;
    cellC.assign(cellR.size(), nullptr);
    for (std::size_t i = 0; i < cellR.size(); ++i) {
      cellC[i] = solve(cellR[i], cellP[i]);
      cost += cellC[i]->cost;
    }
    if (!beats(cost, rank)) return;

    SawChoice opt;
    opt.kind = PlanKind::grid;
    opt.d = d;
    opt.cs = cs;
    opt.common = common;
    opt.cost = cost;
    opt.rank = rank;
    opt.k0 = kids_.size();
    opt.kn = cellR.size();
    for (std::size_t i = 0; i < cellR.size(); ++i) kids_.push_back(kidOf(cellR[i], cellP[i], cellC[i]));
    offer(std::move(opt));
  }

  std::vector<PlanPiece>& ps_;
  const std::vector<NotchCorner>& notches_;
  double k_;
  char longDir_;
  double work_ = 0;
  // Every choice made, in blocks that never move: the memo and the kids point into them. A
  // choice is large, so a block holds many at one allocation.
  static constexpr std::size_t kBlock = 64;
  // The lists below are a room the thread keeps from search to search (the finished search's
  // contents are dropped as the next one starts), so a slab's search does not make them afresh.
  std::vector<int>& sigId_;
  Memo& memo_;
  std::vector<std::unique_ptr<SawChoice[]>>& blocks_;
  std::vector<SawKid>& kids_;
  std::vector<std::size_t>& lists_;
  std::size_t block_ = 0;
  std::size_t usedInBlock_ = 0;
  std::deque<Level>& levels_;
  std::size_t depth_ = 0;
  std::vector<std::pair<double, double>>& reach_;
  std::vector<double>& own_;
  std::vector<int>& sigA_;
  std::vector<int>& sigB_;

  friend struct SearchRoom;
};

// What a search keeps between slabs.
struct SearchRoom {
  std::vector<int> sigId;
  Search::Memo memo;
  std::vector<std::unique_ptr<SawChoice[]>> blocks;
  std::vector<SawKid> kids;
  std::vector<std::size_t> lists;
  std::deque<Search::Level> levels;
  std::vector<std::pair<double, double>> reach;
  std::vector<double> own;
  std::vector<int> sigA, sigB;
  bool busy = false;
};

Search::Search(std::vector<PlanPiece>& ps, const std::vector<NotchCorner>& notches, double k, char longDir,
               SearchRoom& room)
    : ps_(ps), notches_(notches), k_(k), longDir_(longDir), sigId_(room.sigId), memo_(room.memo),
      blocks_(room.blocks), kids_(room.kids), lists_(room.lists), levels_(room.levels), reach_(room.reach),
      own_(room.own), sigA_(room.sigA), sigB_(room.sigB) {
  memo_.clear();
  kids_.clear();
  lists_.clear();
  if (blocks_.empty()) blocks_.push_back(std::make_unique<SawChoice[]>(kBlock));
  std::map<SizeSignature, int> ids;
  sigId_.clear();
  for (const PlanPiece& q : ps_)
    sigId_.push_back(ids.emplace(sizeSignature(q.w, q.h), static_cast<int>(ids.size())).first->second);
}

// The thread's room, lent to one search at a time; a search begun while another holds it (none
// does today) gets a room of its own.
class RoomLease {
 public:
  RoomLease() {
    thread_local SearchRoom room;
    if (!room.busy) {
      room.busy = true;
      room_ = &room;
    } else {
      own_ = std::make_unique<SearchRoom>();
      room_ = own_.get();
    }
  }
  ~RoomLease() {
    if (!own_) room_->busy = false;
  }
  RoomLease(const RoomLease&) = delete;
  RoomLease& operator=(const RoomLease&) = delete;
  SearchRoom& room() { return *room_; }

 private:
  SearchRoom* room_ = nullptr;
  std::unique_ptr<SearchRoom> own_;
};

class Emitter {
 public:
  Emitter(const std::vector<PlanPiece>& ps, double k, const std::vector<SawKid>& kids,
          const std::vector<std::size_t>& lists, std::vector<PlanCut>& cuts, std::vector<PartMove>& moves)
      : ps_(ps), k_(k), kids_(kids), lists_(lists), cuts_(cuts), moves_(moves) {}

  void walk(const Region& R, Pieces P, const SawChoice& ch) {
    switch (ch.kind) {
      case PlanKind::none:
        return;
      case PlanKind::cut:
        chain(R, P, ch);
        return;
      case PlanKind::grid: {
        for (double c : ch.cs) line(R, P, ch.d, c);
        for (double c : ch.common) line(R, P, otherOf(ch.d), c);
        for (const SawKid& cell : kidsOf(ch)) walk(cell.R, piecesOf(cell), *cell.r);
        return;
      }
      case PlanKind::notch:
        push(true, ch.N.xN, ch.N.yN, ch.np.vy1);
        push(false, ch.np.yc, ch.np.hx0, ch.np.hx1);
        for (const SawKid& part : kidsOf(ch)) walk(part.R, piecesOf(part), *part.r);
        return;
    }
  }

 private:
  std::span<const SawKid> kidsOf(const SawChoice& ch) const { return {kids_.data() + ch.k0, ch.kn}; }
  Pieces piecesOf(const SawKid& k) const { return {lists_.data() + k.p0, k.pn}; }

  // A single cut with the unbroken run of single cuts in the same direction beneath it: the
  // lines go together, top to bottom or left to right, then the parts between them.
  void chain(const Region& R, Pieces P, const SawChoice& top) {
    const char d = top.d;
    std::vector<double> lines;
    std::vector<const SawKid*> parts;
    flatten(top, d, lines, parts);
    std::stable_sort(lines.begin(), lines.end());
    for (double c : lines) line(R, P, d, c);

    const bool rightFirst = d == 'V' && !parts.empty() && parts.back()->pn != 0;
    if (rightFirst) walk(parts.back()->R, piecesOf(*parts.back()), *parts.back()->r);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!(rightFirst && i + 1 == parts.size())) walk(parts[i]->R, piecesOf(*parts[i]), *parts[i]->r);

    // Pull the parts that hold pieces to the start of the chain; the waste gathers at its end.
    double cursor = startOf(R, d);
    for (const SawKid* part : parts) {
      if (part->pn == 0) continue;
      const double shift = cursor - startOf(part->R, d);
      if (std::abs(shift) > EPS)
        moves_.push_back(PartMove{part->R, d == 'V' ? shift : 0, d == 'V' ? 0 : shift});
      cursor += extentOf(part->R, d) + k_;
    }
  }

  void flatten(const SawChoice& ch, char d, std::vector<double>& lines,
               std::vector<const SawKid*>& parts) const {
    lines.push_back(ch.c);
    for (const SawKid& kid : kidsOf(ch)) {
      if (kid.r->kind == PlanKind::cut && kid.r->d == d)
        flatten(*kid.r, d, lines, parts);
      else
        parts.push_back(&kid);
    }
  }

  // A line spanning the whole region being cut, written at the edge of the piece it runs along.
  void line(const Region& R, Pieces P, char d, double c) {
    bool after = std::any_of(P.begin(), P.end(),
                             [&](std::size_t i) { return std::abs(endOf(ps_[i], d) - c) <= EPS; });
    const double at = after ? c : c + k_;
    if (d == 'V')
      push(true, at, R.y, R.y + R.h);
    else
      push(false, at, R.x, R.x + R.w);
  }

  void push(bool v, double at, double a, double b) {
    cuts_.push_back(PlanCut{0, 2, v, roundTo(at, PLAN_DECIMALS), roundTo(a, PLAN_DECIMALS),
                            roundTo(b, PLAN_DECIMALS)});
  }

  const std::vector<PlanPiece>& ps_;
  double k_;
  const std::vector<SawKid>& kids_;
  const std::vector<std::size_t>& lists_;
  std::vector<PlanCut>& cuts_;
  std::vector<PartMove>& moves_;
};

const PoolSlab& sheetOf(const SlabLayout& L) {
  if (!L.sheet) throw std::invalid_argument("layout without a slab");
  return *L.sheet;
}

}  // namespace

std::optional<SawOrder> sawOrder(const PoolSlab& sheet, const std::vector<Placement>& placements,
                                 double kerf, double trim) {
  const double k = std::max(0.0, finiteOr0(kerf)), t = std::max(0.0, finiteOr0(trim));
  const double w = sheet.w, h = sheet.h;
  if (!plannable(sheet, placements, t)) return std::nullopt;
  PlanRects pr = planRects(placements);

  const Region box{t, t, w - 2 * t, h - 2 * t};
  std::vector<std::size_t> all(pr.ps.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

  RoomLease lease;
  Search search(pr.ps, pr.notches, k, box.w >= box.h ? 'H' : 'V', lease.room());
  const ChoiceRef root = search.solve(box, all);
  if (std::isinf(root->cost) || search.work() > SAW_BUDGET) return std::nullopt;

  SawOrder out;
  if (t > EPS) {
    out.cuts.push_back(PlanCut{0, 0, false, t, 0, w});
    out.cuts.push_back(PlanCut{0, 0, false, h - t, 0, w});
    out.cuts.push_back(PlanCut{0, 0, true, t, t, h - t});
    out.cuts.push_back(PlanCut{0, 0, true, w - t, t, h - t});
  }
  Emitter(pr.ps, k, search.kids(), search.lists(), out.cuts, out.moves).walk(box, all, *root);

  // Stage 1 is the leading run of cuts from edge to edge of the trimmed box.
  for (PlanCut& c : out.cuts) {
    if (c.stage == 0) continue;
    const bool through = c.v ? c.a <= box.y + EPS && c.b >= box.y + box.h - EPS
                             : c.a <= box.x + EPS && c.b >= box.x + box.w - EPS;
    if (!through) break;
    c.stage = 1;
  }
  for (std::size_t i = 0; i < out.cuts.size(); ++i) out.cuts[i].no = static_cast<int>(i + 1);
#ifndef NDEBUG
  for (const PlanCut& c : out.cuts)
    assert(c.a <= c.b + EPS && c.at >= -EPS && c.at <= (c.v ? w : h) + EPS && c.a >= -EPS &&
           c.b <= (c.v ? h : w) + EPS);
  for (const PartMove& m : out.moves) assert(within(m.R, box));
#endif
  return out;
}

std::optional<SawOrder> sawOrder(const SlabLayout& L, double kerf, double trim) {
  return sawOrder(sheetOf(L), L.placements, kerf, trim);
}

SawPlan cutPlan(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                double trim) {
  SawPlan plan = stagePlan(sheet, placements, kerf, trim);
  if (plan.feasible) {
    if (auto so = sawOrder(sheet, placements, kerf, trim)) {
      plan.cuts = std::move(so->cuts);
      plan.order = "saw";
    }
    return plan;
  }
  // Single cuts at the real kerf often separate what the stage plan's all-lines-at-once cannot
  // (nearly equal parts in neighbouring rows); an order found there saws into no part, so the
  // slab is shown as cuttable. Only when none exists does a kerf clash fall back to kerf 0.
  if (auto so = sawOrder(sheet, placements, kerf, trim)) {
    plan.cuts = std::move(so->cuts);
    plan.order = "saw";
    plan.feasible = true;
    plan.kerfClash = false;
    return plan;
  }
  if (plan.kerfClash) {
    if (auto so = sawOrder(sheet, placements, 0, trim)) {
      plan.cuts = std::move(so->cuts);
      plan.order = "saw";
    }
  }
  return plan;
}

SawPlan cutPlan(const SlabLayout& L, double kerf, double trim) {
  return cutPlan(sheetOf(L), L.placements, kerf, trim);
}

}  // namespace plankora
