#include "units/holes.hpp"

#include <cassert>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/tolerances.hpp"

namespace plankora {

std::vector<HoleRect> holeRects(const Placement& p) {
  std::vector<HoleRect> out;
  holeRectsInto(p, out);
  return out;
}

namespace {

// The holes of a single part's member with the part at (x, y), turned or not.
void memberHolesInto(const UnitMember& m, double x, double y, bool rot, std::vector<HoleRect>& out) {
  out.clear();
  const double W = m.w, H = m.h;
  for (const HoleSpec& hs : m.holes) {
    const bool circle = hs.shape == "circle";
    const double hw = circle ? hs.d : hs.w, hh = circle ? hs.d : hs.h;
    if (!(hw > 0) || !(hh > 0)) continue;
    const double x0 = hs.center ? (W - hw) / 2 : hs.fromLeft, y0 = hs.fromBack;
    if (!(x0 >= -EPS) || !(y0 >= -EPS) || x0 + hw > W + EPS || y0 + hh > H + EPS) continue;
    HoleRect r;
    if (rot) {
      // A quarter turn clockwise, as for the notch.
      r.x = H - y0 - hh;
      r.y = x0;
      r.w = hh;
      r.h = hw;
    } else {
      r.x = x0;
      r.y = y0;
      r.w = hw;
      r.h = hh;
    }
    r.x += x;
    r.y += y;
    r.circle = circle;
    r.d = circle ? hw : 0;
    out.push_back(r);
  }
}

}  // namespace

void holeRectsInto(const Placement& p, std::vector<HoleRect>& out) {
  out.clear();
  // Most parts have no holes: that test goes before the kind's.
  if (!p.unit || p.unit->members.empty() || p.unit->members.front().holes.empty() || p.unit->isGroup()) return;
  memberHolesInto(p.unit->members.front(), p.x, p.y, p.rot, out);
}

// The box a defect must lie in: the hole's box, or the square inscribed in a circular hole.
static HoleRect holeTestBox(const HoleRect& h) {
  if (!h.circle) return h;
  const double s = h.d / std::sqrt(2.0);
  HoleRect t = h;
  t.x = h.x + (h.w - s) / 2;
  t.y = h.y + (h.h - s) / 2;
  t.w = s;
  t.h = s;
  return t;
}

bool defectInHole(const Defect& d, const std::vector<HoleRect>& holes) {
  const double M = HOLE_MARGIN;
  for (const HoleRect& h : holes) {
    const HoleRect t = holeTestBox(h);
    if (d.x >= t.x + M - EPS && d.y >= t.y + M - EPS && d.x + d.w <= t.x + t.w - M + EPS &&
        d.y + d.h <= t.y + t.h - M + EPS)
      return true;
  }
  return false;
}

namespace {

// Where a part of the given size may stand along one axis beside a placed part, a kerf before
// it and a kerf after it; they depend on the orientation alone, not on the defect.
std::pair<double, double> besideOf(const Placement& q, bool alongX, double size, double kerf) {
  const double at = alongX ? q.x : q.y, len = alongX ? q.w : q.h;
  return {at - size - kerf, at + len + kerf};
}

void besideEdges(const std::vector<Placement>& placed, bool alongX, double size, double kerf,
                 std::vector<std::pair<double, double>>& out) {
  out.clear();
  for (const Placement& q : placed) out.push_back(besideOf(q, alongX, size, kerf));
}

bool inRange(double v, double lo, double hi) { return v >= lo - EPS && v <= hi + EPS; }

// Candidate positions along one axis, in the order they are tried, into `out`; `fresh` marks
// those that come from the parts from `since` on.
void axisCandidates(double lo, double hi, HoleAnchor anchor, const std::vector<std::pair<double, double>>& beside,
                    std::size_t since, std::vector<double>& out, std::vector<char>& fresh) {
  const double mid = (lo + hi) / 2;
  out.clear();
  fresh.clear();
  auto add = [&](double v, bool isFresh) {
    out.push_back(v);
    fresh.push_back(isFresh);
  };
  add(anchor == HoleAnchor::flush ? lo : mid, false);
  for (std::size_t q = 0; q < beside.size(); ++q) {
    const auto [before, after] = beside[q];
    if (inRange(before, lo, hi)) add(before, q >= since);
    if (inRange(after, lo, hi)) add(after, q >= since);
  }
  add(lo, false);
  add(hi, false);
  if (anchor == HoleAnchor::flush) add(mid, false);
}

// Whether a part from `since` on gives a candidate in [lo, hi].
bool freshCandidate(double lo, double hi, const std::vector<Placement>& placed, std::size_t since, bool alongX,
                    double size, double kerf) {
  for (std::size_t q = since; q < placed.size(); ++q) {
    const auto [before, after] = besideOf(placed[q], alongX, size, kerf);
    if (inRange(before, lo, hi) || inRange(after, lo, hi)) return true;
  }
  return false;
}

bool clearOfPlaced(const FreeRect& box, const std::vector<Placement>& placed, double kerf) {
  for (const Placement& q : placed) {
    const double gx = std::max(q.x - (box.x + box.w), box.x - (q.x + q.w));
    const double gy = std::max(q.y - (box.y + box.h), box.y - (q.y + q.h));
    if (!(gx >= kerf - EPS) && !(gy >= kerf - EPS)) return false;
  }
  return true;
}

// Whether one placed part is less than a kerf from the box at every candidate position of a
// pair with ranges [xlo, xhi] x [ylo, yhi]: every candidate lies in [a, b] along its axis (the
// range's ends, its middle, and values within EPS of it), and rounding is monotone, so the gaps
// clearOfPlaced works out at any of them are at most the ones worked out here at the ends.
// Such a pair has no clear position; a part placed over or next to its defect is one.
bool blocksEveryCandidate(double xlo, double xhi, double ylo, double yhi, const Orientation& o,
                          const std::vector<Placement>& placed, double kerf) {
  const double ax = std::min(xlo - EPS, xhi), bx = std::max(xhi + EPS, xlo);
  const double ay = std::min(ylo - EPS, yhi), by = std::max(yhi + EPS, ylo);
  for (const Placement& q : placed)
    if (q.x - (ax + o.w) < kerf - EPS && bx - (q.x + q.w) < kerf - EPS && q.y - (ay + o.h) < kerf - EPS &&
        by - (q.y + q.h) < kerf - EPS)
      return true;
  return false;
}

// One row of bits per candidate position along an axis: bit i says that hole i holds the defect
// along that axis there. The hole test splits into a test along x and one along y, so a hole
// holds the defect at (x, y) exactly when row x and row y share its bit.
struct AxisBits {
  std::size_t words = 0;
  std::vector<uint64_t> bits;
  void reset(std::size_t rows, std::size_t tests) {
    words = (tests + 63) / 64;
    bits.assign(rows * words, 0);
  }
  void set(std::size_t row, std::size_t j) { bits[row * words + j / 64] |= uint64_t{1} << (j % 64); }
  bool meets(std::size_t row, const AxisBits& other, std::size_t otherRow) const {
    for (std::size_t w = 0; w < words; ++w)
      if (bits[row * words + w] & other.bits[otherRow * words + w]) return true;
    return false;
  }
  bool empty(std::size_t row) const {
    for (std::size_t w = 0; w < words; ++w)
      if (bits[row * words + w]) return false;
    return true;
  }
};

// Whether the search may set the unit over a defect by a hole: a single part with holes.
bool unitHasHoles(const Unit& unit) {
  return !unit.members.empty() && !unit.members.front().holes.empty() && !unit.isGroup();
}

}  // namespace

// What the search works out per unit key for one slab and trim: the holes of each orientation at
// the origin, and each hole's ranges over each defect it can hold.
struct OverDefectSearch::Memo {
  struct Orient {
    Orientation o;
    std::uint32_t holesBegin = 0, holesEnd = 0;  // its holes at the origin in holesAt0
  };
  // A hole of an orientation that holds a defect with the part's box anywhere in
  // [xlo, xhi] x [ylo, yhi]; listed in the order orientation, hole, defect.
  struct Reach {
    std::uint32_t orient = 0, defect = 0;
    double xlo = 0, xhi = 0, ylo = 0, yhi = 0;
  };
  struct Entry {
    bool made = false;
    std::uint32_t reachBegin = 0, reachEnd = 0;
  };
  bool busy = false;
  std::vector<std::uint32_t> holed;  // see holedPositions
  // What the entries were made for. The list is held, not its addresses, so no unit it names is
  // freed and replaced while they are kept.
  bool valid = false;
  std::vector<UnitRef> units;
  std::vector<int> keys;
  double w = 0, h = 0, trim = 0;
  std::vector<Defect> defects;
  std::vector<Entry> entries;
  std::vector<Orient> orients;
  std::vector<HoleRect> holesAt0;
  std::vector<Reach> reaches;

  // The serial and the lists' addresses and length the entries were last made or found for
  // under a serial; 0 for none.
  std::uint64_t serial = 0;
  const void* unitsAt = nullptr;
  const void* keysAt = nullptr;
  std::size_t size = 0;
  // The same for the last list found without a holed unit, which keeps no work (see noHoles_).
  std::uint64_t bareSerial = 0;
  const void* bareUnitsAt = nullptr;
  const void* bareKeysAt = nullptr;
  std::size_t bareSize = 0;

  bool madeFor(const PoolSlab& slab, double t, const std::vector<UnitRef>& all, const std::vector<int>& keyOf,
               std::uint64_t listSerial) const {
    if (!(valid && sameBits(w, slab.w) && sameBits(h, slab.h) && sameBits(trim, t) &&
          sameDefects(defects, slab.defects)))
      return false;
    if (listSerial != 0 && serial == listSerial && unitsAt == &all && keysAt == &keyOf && size == all.size())
      return true;
    return keys == keyOf && std::equal(units.begin(), units.end(), all.begin(), all.end(),
                                       [](const UnitRef& a, const UnitRef& b) { return a.get() == b.get(); });
  }
  void clear() {
    valid = false;
    holed.clear();
    serial = 0;
    units.clear();
    keys.clear();
    defects.clear();
    entries.clear();
    orients.clear();
    holesAt0.clear();
    reaches.clear();
  }
};

OverDefectSearch::Memo& OverDefectSearch::threadMemo() {
  thread_local Memo memo;
  return memo;
}

OverDefectSearch::OverDefectSearch(const PoolSlab& slab, const PackConfig& cfg, const std::vector<UnitRef>* all,
                                   const std::vector<int>* keyOf, std::uint64_t listSerial)
    : slab_(slab), cfg_(cfg), all_(all), keyOf_(keyOf), listSerial_(listSerial) {
  // A search made while another is in use on this thread works on a memo of its own.
  Memo& shared = threadMemo();
  if (!shared.busy) {
    memo_ = &shared;
  } else {
    own_ = std::make_unique<Memo>();
    memo_ = own_.get();
  }
  memo_->busy = true;
}

OverDefectSearch::~OverDefectSearch() { memo_->busy = false; }

namespace {
const std::vector<std::uint32_t> kNoPositions;
}  // namespace

void OverDefectSearch::bind(bool deferred) {
  bound_ = true;
  Memo& m = *memo_;
  holed_ = &m.holed;
  auto known = [&] {
    if (listSerial_ == 0) return;
    m.serial = listSerial_;
    m.unitsAt = all_;
    m.keysAt = keyOf_;
    m.size = all_->size();
  };
  // A list found without a holed unit under the same serial is known by its addresses and length.
  if (deferred && all_ && listSerial_ != 0 && m.bareSerial == listSerial_ && m.bareUnitsAt == all_ &&
      m.bareKeysAt == keyOf_ && m.bareSize == all_->size()) {
    noHoles_ = true;
    holed_ = &kNoPositions;
    return;
  }
  if (all_ && keyOf_ && m.madeFor(slab_, cfg_.trim, *all_, *keyOf_, listSerial_)) {
    known();
    return;
  }
  auto holed = [](const UnitRef& u) { return unitHasHoles(*u); };
  // Whether some unit has a hole, once known.
  bool someHoles = false;
  if (deferred && all_ && keyOf_ && !(someHoles = std::any_of(all_->begin(), all_->end(), holed))) {
    noHoles_ = true;
    holed_ = &kNoPositions;
    if (listSerial_ != 0) {
      m.bareSerial = listSerial_;
      m.bareUnitsAt = all_;
      m.bareKeysAt = keyOf_;
      m.bareSize = all_->size();
    }
    return;
  }
  m.clear();
  if (!all_ || !keyOf_) return;
  known();
  m.valid = true;
  m.units.assign(all_->begin(), all_->end());
  m.keys = *keyOf_;
  m.w = slab_.w;
  m.h = slab_.h;
  m.trim = cfg_.trim;
  m.defects = slab_.defects;
  if (!someHoles && std::none_of(all_->begin(), all_->end(), holed)) return;
  // A key's entry is made from whichever of its units asks first, so every unit of a key that
  // some holed unit has is kept (a unit with a key below zero as well).
  int most = -1;
  for (const int k : *keyOf_) most = std::max(most, k);
  std::vector<char> holedKey(static_cast<std::size_t>(most + 1), 0);
  for (std::size_t i = 0; i < all_->size(); ++i)
    if ((*keyOf_)[i] >= 0 && unitHasHoles(*(*all_)[i])) holedKey[static_cast<std::size_t>((*keyOf_)[i])] = 1;
  for (std::size_t i = 0; i < all_->size(); ++i) {
    const int k = (*keyOf_)[i];
    if (k < 0 || holedKey[static_cast<std::size_t>(k)]) m.holed.push_back(static_cast<std::uint32_t>(i));
  }
}

const std::vector<std::uint32_t>& OverDefectSearch::holedPositions() {
  if (!bound_) bind(true);
  return *holed_;
}

std::optional<FitChoice> bestOverDefect(const Unit& unit, const PoolSlab& slab, const std::vector<Placement>& placed,
                                        const PackConfig& cfg, bool* anchorRead, std::size_t failedWith) {
  return OverDefectSearch(slab, cfg).best(unit, 0, placed, anchorRead, failedWith);
}

std::optional<FitChoice> OverDefectSearch::best(const Unit& unit, std::size_t key, const std::vector<Placement>& placed,
                                                bool* anchorRead, std::size_t failedWith) {
  if (slab_.defects.empty()) return std::nullopt;
  if (!bound_) bind(true);
  if (noHoles_) {
    // As the kept work would answer for a unit without a hole; one with a hole (from no unit of
    // the list) has the work made after all.
    if (!unitHasHoles(unit)) return std::nullopt;
    noHoles_ = false;
    bind(false);
  }
  Memo& m = *memo_;
  if (key >= m.entries.size()) m.entries.resize(key + 1);
  Memo::Entry& entry = m.entries[key];
  const PackConfig& cfg = cfg_;
  const PoolSlab& slab = slab_;
  const double trim = cfg.trim, kerf = cfg.kerf, M = HOLE_MARGIN;
  if (!entry.made) {
    entry.made = true;
    entry.reachBegin = static_cast<std::uint32_t>(m.reaches.size());
    // Most units have no holes: that test goes before the others.
    if (unitHasHoles(unit)) {
      thread_local std::vector<HoleRect> at0;
      for (const Orientation& o : unit.orients) {
        memberHolesInto(unit.members.front(), 0, 0, o.rot, at0);
        const auto oi = static_cast<std::uint32_t>(m.orients.size());
        m.orients.push_back({o, static_cast<std::uint32_t>(m.holesAt0.size()),
                             static_cast<std::uint32_t>(m.holesAt0.size() + at0.size())});
        m.holesAt0.insert(m.holesAt0.end(), at0.begin(), at0.end());
        const double xMax = slab.w - trim - o.w, yMax = slab.h - trim - o.h;
        for (const HoleRect& hole : at0) {
          const HoleRect t = holeTestBox(hole);
          for (std::size_t j = 0; j < slab.defects.size(); ++j) {
            const Defect& d = slab.defects[j];
            const double xlo = std::max(trim, d.x + d.w + M - t.x - t.w), xhi = std::min(xMax, d.x - M - t.x);
            const double ylo = std::max(trim, d.y + d.h + M - t.y - t.h), yhi = std::min(yMax, d.y - M - t.y);
            if (xlo > xhi + EPS || ylo > yhi + EPS) continue;
            m.reaches.push_back({oi, static_cast<std::uint32_t>(j), xlo, xhi, ylo, yhi});
          }
        }
      }
    }
    entry.reachEnd = static_cast<std::uint32_t>(m.reaches.size());
  }
  if (entry.reachBegin == entry.reachEnd) return std::nullopt;
  // The anchor is read whenever a hole can reach a defect, whatever is placed.
  if (anchorRead) *anchorRead = true;
  // The leader so far: its position, orientation and score (the answer is made once, at the end).
  const Orientation* bestO = nullptr;
  double bestX = 0, bestY = 0, bestScore = 0;
  // A search that found nothing with fewer parts placed tried every position made of the
  // candidates those parts give and found each taken: a part added since can only take more.
  // A position is new when one of its two values comes from a part added since.
  const bool known = failedWith > 0;
  // The search runs for every unit with holes at every step: its working lists outlive the call,
  // so it allocates only when one grows. Each is cleared or filled before it is read.
  struct Scratch {
    std::vector<double> xs, ys;
    std::vector<char> xFresh, yFresh;
    std::vector<std::pair<double, double>> besideX, besideY;
    std::vector<HoleRect> holes;
    AxisBits holeX, holeY;
  };
  thread_local Scratch scratch;
  std::vector<double> &xs = scratch.xs, &ys = scratch.ys;
  std::vector<char> &xFresh = scratch.xFresh, &yFresh = scratch.yFresh;
  std::vector<std::pair<double, double>> &besideX = scratch.besideX, &besideY = scratch.besideY;
  std::vector<HoleRect>& holes = scratch.holes;
  AxisBits &holeX = scratch.holeX, &holeY = scratch.holeY;
  // The lists an orientation's pairs share are made when its first pair needs them: most pairs
  // are passed over.
  std::size_t besideFor = SIZE_MAX, holesFor = SIZE_MAX;
  for (std::uint32_t ri = entry.reachBegin; ri < entry.reachEnd; ++ri) {
    const Memo::Reach& reach = m.reaches[ri];
    const Memo::Orient& mo = m.orients[reach.orient];
    const Orientation& o = mo.o;
    const HoleRect* const holesAt0 = m.holesAt0.data() + mo.holesBegin;
    const std::size_t nHoles = mo.holesEnd - mo.holesBegin;
    const Defect& d = slab.defects[reach.defect];
    const double xlo = reach.xlo, xhi = reach.xhi, ylo = reach.ylo, yhi = reach.yhi;
    if (known && !freshCandidate(xlo, xhi, placed, failedWith, true, o.w, kerf) &&
        !freshCandidate(ylo, yhi, placed, failedWith, false, o.h, kerf))
      continue;
    if (blocksEveryCandidate(xlo, xhi, ylo, yhi, o, placed, kerf)) continue;
    if (besideFor != reach.orient) {
      besideEdges(placed, true, o.w, kerf, besideX);
      besideEdges(placed, false, o.h, kerf, besideY);
      besideFor = reach.orient;
    }
    // The test box of hole i at x along one axis, worked out as holeTestBox does it.
    auto testSpan = [&](std::size_t i, double at, bool alongX) {
      const HoleRect& h = holesAt0[i];
      const double start = (alongX ? h.x : h.y) + at, len = alongX ? h.w : h.h;
      if (!h.circle) return std::pair{start, len};
      const double s = h.d / std::sqrt(2.0);
      return std::pair{start + (len - s) / 2, s};
    };
    axisCandidates(xlo, xhi, cfg.holeAnchor, besideX, known ? failedWith : placed.size(), xs, xFresh);
    axisCandidates(ylo, yhi, cfg.holeAnchor, besideY, known ? failedWith : placed.size(), ys, yFresh);
    if (bestO) {
      // The pair's first valid position is all it may offer; when no position of it can
      // score below the best, it is passed over (a sum of doubles never falls below the
      // sum of smaller ones).
      const bool rev = cfg.holesFirst == HolesFirst::rev;
      double bx = xs[0], by = ys[0];
      for (double v : xs) bx = rev ? std::max(bx, v) : std::min(bx, v);
      for (double v : ys) by = rev ? std::max(by, v) : std::min(by, v);
      if (!((rev ? -(bx + by) : bx + by) < bestScore)) continue;
    }
    holeX.reset(xs.size(), nHoles);
    holeY.reset(ys.size(), nHoles);
    for (int axis = 0; axis < 2; ++axis) {
      const bool alongX = axis == 0;
      const std::vector<double>& vs = alongX ? xs : ys;
      AxisBits& bits = alongX ? holeX : holeY;
      const double dLo = alongX ? d.x : d.y, dLen = alongX ? d.w : d.h;
      for (std::size_t r = 0; r < vs.size(); ++r)
        for (std::size_t i = 0; i < nHoles; ++i) {
          // defectInHole's test along this axis
          const auto [ts, tl] = testSpan(i, vs[r], alongX);
          if (dLo >= ts + M - EPS && dLo + dLen <= ts + tl - M + EPS) bits.set(r, i);
        }
    }
    bool chosen = false;
    for (std::size_t ix = 0; ix < xs.size() && !chosen; ++ix) {
      if (holeX.empty(ix)) continue;
      const double x = xs[ix];
      for (std::size_t iy = 0; iy < ys.size(); ++iy) {
        if (known && !xFresh[ix] && !yFresh[iy]) continue;  // tried and taken before
        if (!holeX.meets(ix, holeY, iy)) continue;  // no hole holds the defect here
        const double y = ys[iy];
        const FreeRect box{x, y, o.w, o.h, std::nullopt};
        if (!clearOfPlaced(box, placed, kerf)) continue;
        // The holes at (x, y) are the holes at the origin moved by (x, y).
        if (holesFor != reach.orient) holes.assign(holesAt0, holesAt0 + nHoles), holesFor = reach.orient;
        for (std::size_t i = 0; i < nHoles; ++i) {
          holes[i].x = holesAt0[i].x + x;
          holes[i].y = holesAt0[i].y + y;
        }
        bool othersCovered = true;
        for (const Defect& e : slab.defects) {
          // An L's notch may hold a defect: only its bands must miss the others.
          if (&e != &d && overlapsBox(box, e) && !defectInHole(e, holes) &&
              coversDefect(unit, o, x, y, std::span<const Defect>(&e, 1))) {
            othersCovered = false;
            break;
          }
        }
        if (!othersCovered) continue;
        const double score = cfg.holesFirst == HolesFirst::rev ? -(x + y) : x + y;
        if (!bestO || score < bestScore) bestO = &o, bestX = x, bestY = y, bestScore = score;
        chosen = true;
        break;
      }
    }
  }
  if (!bestO) return std::nullopt;
  std::optional<FitChoice> best(std::in_place);
  best->rect = FreeRect{bestX, bestY, bestO->w, bestO->h, std::nullopt};
  best->rot = bestO->rot;
  best->w = bestO->w;
  best->h = bestO->h;
  best->score = bestScore;
  best->overDefect = true;
  return best;
}

void carveOut(std::vector<FreeRect>& free, const Placement& p, double kerf, DefectSplit style, bool tracked) {
  const Defect grown{p.x - kerf, p.y - kerf, p.w + 2 * kerf, p.h + 2 * kerf};
  std::vector<FreeRect> next;
  next.reserve(free.size() + 4);
  for (const FreeRect& r : free) {
    if (!overlapsBox(r, grown)) {
      next.push_back(r);
      continue;
    }
    auto rest = subtractDefect(r, grown, style, kerf);
    for (FreeRect& f : rest) f.clean = 0, f.gen = 0;  // new rectangles, however they were made
    next.insert(next.end(), rest.begin(), rest.end());
  }
  std::erase_if(next, [](const FreeRect& r) { return !(r.w > EPS) || !(r.h > EPS); });
  free = std::move(next);
  prune(free, tracked);
#ifndef NDEBUG
  for (const FreeRect& f : free) assert(!overlapsBox(f, p) && "free space left under a part set over a defect");
#endif
}

}  // namespace plankora
