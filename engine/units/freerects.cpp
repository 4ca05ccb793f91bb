#include "units/freerects.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cassert>
#include <cstdint>

namespace plankora {

namespace {

FreeRect rect(double x, double y, double w, double h) { return FreeRect{x, y, w, h, std::nullopt}; }

bool contains(const FreeRect& outer, const FreeRect& inner) {
  return inner.x >= outer.x - EPS && inner.y >= outer.y - EPS && inner.x + inner.w <= outer.x + outer.w + EPS &&
         inner.y + inner.h <= outer.y + outer.h + EPS;
}

bool near(double a, double b) { return std::abs(a - b) <= EPS; }

}  // namespace

std::vector<FreeRect> subtractDefect(const FreeRect& r, const Defect& box, DefectSplit style, double kerf) {
  // A defect narrower than the kerf is taken as one kerf across, about its middle: the free
  // space on its two sides then lies a kerf apart, and the cut between two parts set there
  // takes stone from neither.
  Defect b = box;
  if (b.w < kerf) b.x -= (kerf - b.w) / 2, b.w = kerf;
  if (b.h < kerf) b.y -= (kerf - b.h) / 2, b.h = kerf;
  const double rr = r.x + r.w, rb = r.y + r.h;
  const double ix = std::max(r.x, b.x), ix2 = std::min(rr, b.x + b.w);
  const double iy = std::max(r.y, b.y), iy2 = std::min(rb, b.y + b.h);
  if (!(ix2 > ix + EPS) || !(iy2 > iy + EPS)) return {r};
  const double k = kerf;
  std::vector<FreeRect> out;
  if (style == DefectSplit::H) {
    const bool above = iy - r.y > EPS, below = rb - iy2 > EPS;
    if (above) out.push_back(rect(r.x, r.y, r.w, iy - r.y));
    if (below) out.push_back(rect(r.x, iy2, r.w, rb - iy2));
    if ((iy2 - iy) - 2 * k > EPS) {
      const double top = iy + (above ? k : 0), bottom = iy2 - (below ? k : 0);
      if (ix - r.x > EPS) out.push_back(rect(r.x, top, ix - r.x, bottom - top));
      if (rr - ix2 > EPS) out.push_back(rect(ix2, top, rr - ix2, bottom - top));
    }
  } else {
    const bool left = ix - r.x > EPS, right = rr - ix2 > EPS;
    if (left) out.push_back(rect(r.x, r.y, ix - r.x, r.h));
    if (right) out.push_back(rect(ix2, r.y, rr - ix2, r.h));
    if ((ix2 - ix) - 2 * k > EPS) {
      const double l = ix + (left ? k : 0), rt = ix2 - (right ? k : 0);
      if (iy - r.y > EPS) out.push_back(rect(l, r.y, rt - l, iy - r.y));
      if (rb - iy2 > EPS) out.push_back(rect(l, iy2, rt - l, rb - iy2));
    }
  }
  return out;
}

std::vector<FreeRect> initFree(const PoolSlab& slab, double trim, DefectSplit style, DefectPlan plan, double kerf) {
  const FreeRect box = rect(trim, trim, slab.w - 2 * trim, slab.h - 2 * trim);
  if (!(box.w > EPS) || !(box.h > EPS)) return {};
  std::vector<FreeRect> list{box};
  if (plan == DefectPlan::keep) return list;
  for (const Defect& d : slab.defects) {
    std::vector<FreeRect> next;
    for (const FreeRect& r : list) {
      auto rest = subtractDefect(r, d, style, kerf);
      next.insert(next.end(), rest.begin(), rest.end());
    }
    list = std::move(next);
  }
  std::erase_if(list, [](const FreeRect& r) { return !(r.w > EPS) || !(r.h > EPS); });
  return list;
}

namespace {

// Lists up to 64 long (nearly all) are worked on with bit sets of positions, so a prune or
// merge of a list with no new rectangle costs one scan and a removal-free prune no erase.
constexpr std::size_t SMALL = 64;
// Coordinates up to this size round far below EPS.
constexpr double NEAR_RANGE = 1e6;
using Bits = std::uint64_t;

Bits lowBits(std::size_t n) { return n >= SMALL ? ~Bits{0} : (Bits{1} << n) - 1; }

// Positions of the rectangles without `flag` (every one when untracked).
Bits unmarked(const std::vector<FreeRect>& list, unsigned char flag, bool tracked) {
  if (!tracked) return lowBits(list.size());
  Bits out = 0;
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!(list[i].clean & flag)) out |= Bits{1} << i;
  return out;
}

void mark(std::vector<FreeRect>& list, Bits at, unsigned char flag) {
  for (; at; at &= at - 1) list[static_cast<std::size_t>(std::countr_zero(at))].clean |= flag;
}

// True when a and b share a whole edge; u is then their union. Inlined: nearly every pair
// fails the first test, and a call would cost more than the test.
[[gnu::always_inline]] inline bool joinOf(const FreeRect& a, const FreeRect& b, FreeRect& u) {
  if (near(a.y, b.y) && near(a.h, b.h) && (near(a.x + a.w, b.x) || near(b.x + b.w, a.x))) {
    const FreeRect& l = a.x <= b.x ? a : b;
    const FreeRect& r = a.x <= b.x ? b : a;
    u = rect(l.x, l.y, r.x + r.w - l.x, l.h);
    return true;
  }
  if (near(a.x, b.x) && near(a.w, b.w) && (near(a.y + a.h, b.y) || near(b.y + b.h, a.y))) {
    const FreeRect& t = a.y <= b.y ? a : b;
    const FreeRect& d = a.y <= b.y ? b : a;
    u = rect(t.x, t.y, t.w, d.y + d.h - t.y);
    return true;
  }
  return false;
}

// Replaces list[i] and list[j] (i < j) by their union at the end.
void join(std::vector<FreeRect>& list, std::size_t i, std::size_t j, const FreeRect& u) {
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  list.push_back(u);
}

}  // namespace

void prune(std::vector<FreeRect>& list, bool tracked) {
  const std::size_t n = list.size();
  if (n > SMALL) {
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = 0; j < list.size(); ++j) {
        if (j != i && contains(list[j], list[i])) {
          list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
      }
    }
    if (tracked)
      for (FreeRect& r : list) r.clean |= FREE_PRUNED;
    return;
  }
  // The loop above with a removal marked instead of made: a rectangle is tested against those
  // not taken out, a marked one only against the unmarked, since two marked rectangles were
  // found not to hold one another. Whether one holds another does not depend on the order asked.
  const Bits fresh = unmarked(list, FREE_PRUNED, tracked);
  if (!fresh) return;
  // Each rectangle's bounds with the slack, worked out once rather than for every pair; the
  // same sums as in contains(), so the same answers.
  double lx[SMALL], ly[SMALL], hx[SMALL], hy[SMALL];
  for (std::size_t j = 0; j < n; ++j) {
    const FreeRect& o = list[j];
    lx[j] = o.x - EPS, ly[j] = o.y - EPS, hx[j] = o.x + o.w + EPS, hy[j] = o.y + o.h + EPS;
  }
  const Bits all = lowBits(n);
  Bits dropped = 0;
  for (std::size_t i = n; i-- > 0;) {
    const Bits self = Bits{1} << i;
    const FreeRect& in = list[i];
    const double x = in.x, y = in.y, x2 = in.x + in.w, y2 = in.y + in.h;
    for (Bits c = ((fresh & self) ? all : fresh) & ~dropped & ~self; c; c &= c - 1) {
      const std::size_t j = static_cast<std::size_t>(std::countr_zero(c));
      if (x >= lx[j] && y >= ly[j] && x2 <= hx[j] && y2 <= hy[j]) {
        dropped |= self;
        break;
      }
    }
  }
  if (!dropped) {
    if (tracked) mark(list, fresh, FREE_PRUNED);
    return;
  }
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (!(dropped >> i & 1)) {
      if (k != i) list[k] = std::move(list[i]);
      if (tracked) list[k].clean |= FREE_PRUNED;
      ++k;
    }
  list.resize(k);
}

void merge(std::vector<FreeRect>& list, const std::vector<Defect>& defects, bool tracked) {
  for (int pass = 0; pass < MERGE_MAX_PASSES; ++pass) {
    const std::size_t n = list.size();
    bool joined = false;
    FreeRect u;
    if (n > SMALL) {
      for (std::size_t i = 0; i < n && !joined; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
          if (!joinOf(list[i], list[j], u) || hitsDefect(u, defects)) continue;
          join(list, i, j, u);
          joined = true;
          break;
        }
      if (!joined) {
        if (tracked)
          for (FreeRect& r : list) r.clean |= FREE_MERGED;
        return;
      }
      continue;
    }
    // Two marked rectangles were found not to join: a marked one meets only the unmarked
    // after it, so no row after the last unmarked one has anything to meet.
    const Bits fresh = unmarked(list, FREE_MERGED, tracked);
    if (!fresh) return;
    const std::size_t last = static_cast<std::size_t>(63 - std::countl_zero(fresh));
    Bits after = lowBits(n);
    for (std::size_t i = 0; i <= last && !joined; ++i) {
      after &= ~(Bits{1} << i);
      for (Bits c = ((fresh >> i & 1) ? after : fresh & after); c; c &= c - 1) {
        const std::size_t j = static_cast<std::size_t>(std::countr_zero(c));
        if (!joinOf(list[i], list[j], u) || hitsDefect(u, defects)) continue;
        join(list, i, j, u);
        joined = true;
        break;
      }
    }
    if (!joined) {
      if (tracked) mark(list, fresh, FREE_MERGED);
      return;
    }
  }
}

void pruneAndMerge(std::vector<FreeRect>& list, const std::vector<Defect>& defects) {
  const std::size_t n = list.size();
  if (n <= SMALL) {
    // Nearly always nothing is taken out and nothing joined: one pass over the pairs the two
    // would test, by their own tests, says so, and then only their marks are set.
    // Two rectangles that hold one another or share an edge lie within EPS of each other on
    // both axes, so a pair farther apart than twice that is passed over. The second EPS covers
    // the rounding of the sums: rounding is monotonic, and near a new rectangle that lies within
    // NEAR_RANGE of the origin it is far below EPS. Sizes below zero (a free list has none)
    // would break the bounds the test reads, so a list with one is tested in full. A call has one
    // or two new rectangles nearly always, so each rectangle's far edges are summed where a new
    // one is held against it rather than stored for all first.
    Bits freshP = 0, freshM = 0;
    bool sized = true;
    for (std::size_t i = 0; i < n; ++i) {
      const FreeRect& a = list[i];
      if (!(a.clean & FREE_PRUNED)) freshP |= Bits{1} << i;
      if (!(a.clean & FREE_MERGED)) freshM |= Bits{1} << i;
      sized &= (a.w >= 0) & (a.h >= 0);
    }
    if (!(freshP | freshM)) return;
    bool quiet = true;
    for (Bits c = freshP | freshM; c && quiet; c &= c - 1) {
      const std::size_t j = static_cast<std::size_t>(std::countr_zero(c));
      const FreeRect& b = list[j];
      const double bhx = b.x + b.w, bhy = b.y + b.h;
      const bool sieve = sized && std::abs(b.x) <= NEAR_RANGE && std::abs(b.y) <= NEAR_RANGE &&
                         std::abs(bhx) <= NEAR_RANGE && std::abs(bhy) <= NEAR_RANGE;
      const double bx1 = b.x - 2 * EPS, by1 = b.y - 2 * EPS, bx2 = bhx + 2 * EPS, by2 = bhy + 2 * EPS;
      for (std::size_t i = 0; i < n; ++i) {
        const FreeRect& a = list[i];
        if (sieve && (a.x > bx2 || a.x + a.w < bx1 || a.y > by2 || a.y + a.h < by1)) continue;
        if (i == j) continue;
        FreeRect u;
        if (contains(a, b) || contains(b, a) ||
            (joinOf(i < j ? a : b, i < j ? b : a, u) && !hitsDefect(u, defects))) {
          quiet = false;
          break;
        }
      }
    }
    if (quiet) {
      mark(list, freshP, FREE_PRUNED);
      mark(list, freshM, FREE_MERGED);
      return;
    }
  }
  prune(list, true);
  merge(list, defects, true);
}

void pruneAndMerge(std::vector<FreeRect>& list, const std::vector<Defect>& defects, std::size_t added) {
  const std::size_t n = list.size();
  if (n > SMALL || added > 2 || added > n) return pruneAndMerge(list, defects);
  // The quiet test of the call without `added`, in one pass: the same pairs, the same bounds and
  // the same tests, only not in the same order, which does not change whether one of them holds.
  // Anything else (a marked rectangle among the new, an unmarked one before them, a size below
  // zero, a new rectangle out of NEAR_RANGE, a pair that holds or joins) goes the whole way.
  const std::size_t old = n - added;
  const FreeRect* const rects = list.data();
  struct Reach {
    double x1, y1, x2, y2;
  } reach[2];
  for (std::size_t k = 0; k < added; ++k) {
    const FreeRect& b = rects[old + k];
    if (b.clean != 0 || !(b.w >= 0) || !(b.h >= 0)) return pruneAndMerge(list, defects);
    const double bhx = b.x + b.w, bhy = b.y + b.h;
    if (!(std::abs(b.x) <= NEAR_RANGE && std::abs(b.y) <= NEAR_RANGE && std::abs(bhx) <= NEAR_RANGE &&
          std::abs(bhy) <= NEAR_RANGE))
      return pruneAndMerge(list, defects);
    reach[k] = {b.x - 2 * EPS, b.y - 2 * EPS, bhx + 2 * EPS, bhy + 2 * EPS};
  }
  // Pairs of an old rectangle and a new one that lie close enough to be tested. A rectangle
  // beyond the bounds of every new one's reach on one side is beyond each of them.
  Bits close[2] = {0, 0};
  Reach all{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t k = 0; k < added; ++k) {
    all.x1 = std::min(all.x1, reach[k].x1), all.y1 = std::min(all.y1, reach[k].y1);
    all.x2 = std::max(all.x2, reach[k].x2), all.y2 = std::max(all.y2, reach[k].y2);
  }
  for (std::size_t i = 0; i < old; ++i) {
    const FreeRect& a = rects[i];
    if (a.clean != (FREE_PRUNED | FREE_MERGED) || !(a.w >= 0) || !(a.h >= 0)) return pruneAndMerge(list, defects);
    const double ax2 = a.x + a.w, ay2 = a.y + a.h;
    if (a.x > all.x2 || ax2 < all.x1 || a.y > all.y2 || ay2 < all.y1) continue;
    for (std::size_t k = 0; k < added; ++k) {
      const Reach& b = reach[k];
      if (!(a.x > b.x2 || ax2 < b.x1 || a.y > b.y2 || ay2 < b.y1)) close[k] |= Bits{1} << i;
    }
  }
  if (!added) return;  // nothing unmarked: nothing to do
  auto holds = [&](std::size_t i, std::size_t j) {
    const FreeRect& a = rects[i];
    const FreeRect& b = rects[j];
    FreeRect u;
    return contains(a, b) || contains(b, a) || (joinOf(i < j ? a : b, i < j ? b : a, u) && !hitsDefect(u, defects));
  };
  // Not quiet: the call without `added` would find so too, and prune and merge in turn.
  auto settle = [&] {
    prune(list, true);
    merge(list, defects, true);
  };
  for (std::size_t k = 0; k < added; ++k) {
    const std::size_t j = old + k;
    for (Bits c = close[k]; c; c &= c - 1)
      if (holds(static_cast<std::size_t>(std::countr_zero(c)), j)) return settle();
  }
  if (added == 2) {
    // The two new ones, each held against the other's bounds as either would be.
    auto close2 = [&](const FreeRect& a, const Reach& b) {
      return !(a.x > b.x2 || a.x + a.w < b.x1 || a.y > b.y2 || a.y + a.h < b.y1);
    };
    if ((close2(rects[old], reach[1]) || close2(rects[old + 1], reach[0])) && holds(old, old + 1)) return settle();
  }
  for (std::size_t k = 0; k < added; ++k) list[old + k].clean |= FREE_PRUNED | FREE_MERGED;
}

std::vector<FreeRect> splitRect(const FreeRect& r, double w, double h, double kerf, SplitRule rule) {
  std::vector<FreeRect> out;
  splitRectInto(r, w, h, kerf, rule, out);
  return out;
}

double largestArea(const std::vector<FreeRect>& list) {
  double m = 0;
  for (const FreeRect& f : list) m = std::max(m, f.w * f.h);
  return m;
}

bool freeListInside(const std::vector<FreeRect>& list, double x0, double y0, double x1, double y1) {
  for (const FreeRect& r : list) {
    if (!(r.w > EPS) || !(r.h > EPS)) return false;
    if (r.x < x0 - 1e-6 || r.y < y0 - 1e-6 || r.x + r.w > x1 + 1e-6 || r.y + r.h > y1 + 1e-6) return false;
  }
  return true;
}

}  // namespace plankora
