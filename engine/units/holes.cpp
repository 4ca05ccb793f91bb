#include "units/holes.hpp"

#include <cassert>
#include <cmath>

#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/tolerances.hpp"

namespace plankora {

std::vector<HoleRect> holeRects(const Placement& p) {
  std::vector<HoleRect> out;
  if (!p.unit || p.unit->isGroup() || p.unit->members.empty()) return out;
  const UnitMember& m = p.unit->members.front();
  const double W = m.w, H = m.h;
  for (const HoleSpec& hs : m.holes) {
    const bool circle = hs.shape == "circle";
    const double hw = circle ? hs.d : hs.w, hh = circle ? hs.d : hs.h;
    if (!(hw > 0) || !(hh > 0)) continue;
    const double x0 = hs.center ? (W - hw) / 2 : hs.fromLeft, y0 = hs.fromBack;
    if (!(x0 >= -EPS) || !(y0 >= -EPS) || x0 + hw > W + EPS || y0 + hh > H + EPS) continue;
    HoleRect r;
    if (p.rot) {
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
    r.x += p.x;
    r.y += p.y;
    r.circle = circle;
    r.d = circle ? hw : 0;
    out.push_back(r);
  }
  return out;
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

// Candidate positions along one axis, in the order they are tried.
std::vector<double> axisCandidates(double lo, double hi, HoleAnchor anchor, const std::vector<Placement>& placed,
                                   bool alongX, double size, double kerf) {
  const double mid = (lo + hi) / 2;
  std::vector<double> out;
  out.push_back(anchor == HoleAnchor::flush ? lo : mid);
  auto inRange = [&](double v) { return v >= lo - EPS && v <= hi + EPS; };
  for (const Placement& q : placed) {
    const double at = alongX ? q.x : q.y, len = alongX ? q.w : q.h;
    const double before = at - size - kerf, after = at + len + kerf;
    if (inRange(before)) out.push_back(before);
    if (inRange(after)) out.push_back(after);
  }
  out.push_back(lo);
  out.push_back(hi);
  if (anchor == HoleAnchor::flush) out.push_back(mid);
  return out;
}

bool clearOfPlaced(const FreeRect& box, const std::vector<Placement>& placed, double kerf) {
  for (const Placement& q : placed) {
    const double gx = std::max(q.x - (box.x + box.w), box.x - (q.x + q.w));
    const double gy = std::max(q.y - (box.y + box.h), box.y - (q.y + q.h));
    if (!(gx >= kerf - EPS) && !(gy >= kerf - EPS)) return false;
  }
  return true;
}

}  // namespace

std::optional<FitChoice> bestOverDefect(const Unit& unit, const PoolSlab& slab, const std::vector<Placement>& placed,
                                        const PackConfig& cfg, bool* anchorRead) {
  if (unit.isGroup() || slab.defects.empty() || unit.members.empty() || unit.members.front().holes.empty())
    return std::nullopt;
  const double trim = cfg.trim, kerf = cfg.kerf, M = HOLE_MARGIN;
  std::optional<FitChoice> best;
  UnitRef view(std::shared_ptr<const Unit>(), &unit);  // non-owning: holeRects reads the unit only
  for (const Orientation& o : unit.orients) {
    const auto holesAt0 = holeRects(Placement{view, 0, 0, o.w, o.h, o.rot});
    std::vector<HoleRect> holes = holesAt0;
    const double xMax = slab.w - trim - o.w, yMax = slab.h - trim - o.h;
    for (const HoleRect& hole : holesAt0) {
      const HoleRect t = holeTestBox(hole);
      for (const Defect& d : slab.defects) {
        const double xlo = std::max(trim, d.x + d.w + M - t.x - t.w), xhi = std::min(xMax, d.x - M - t.x);
        const double ylo = std::max(trim, d.y + d.h + M - t.y - t.h), yhi = std::min(yMax, d.y - M - t.y);
        if (xlo > xhi + EPS || ylo > yhi + EPS) continue;
        if (anchorRead) *anchorRead = true;
        const auto xs = axisCandidates(xlo, xhi, cfg.holeAnchor, placed, true, o.w, kerf);
        const auto ys = axisCandidates(ylo, yhi, cfg.holeAnchor, placed, false, o.h, kerf);
        if (best) {
          // The pair's first valid position is all it may offer; when no position of it can
          // score below the best, it is passed over (a sum of doubles never falls below the
          // sum of smaller ones).
          const bool rev = cfg.holesFirst == HolesFirst::rev;
          double bx = xs[0], by = ys[0];
          for (double v : xs) bx = rev ? std::max(bx, v) : std::min(bx, v);
          for (double v : ys) by = rev ? std::max(by, v) : std::min(by, v);
          if (!((rev ? -(bx + by) : bx + by) < best->score)) continue;
        }
        bool chosen = false;
        for (double x : xs) {
          for (double y : ys) {
            // The holes at (x, y) are the holes at the origin moved by (x, y).
            for (std::size_t i = 0; i < holes.size(); ++i) {
              holes[i].x = holesAt0[i].x + x;
              holes[i].y = holesAt0[i].y + y;
            }
            if (!defectInHole(d, holes)) continue;
            const FreeRect box{x, y, o.w, o.h, std::nullopt};
            if (!clearOfPlaced(box, placed, kerf)) continue;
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
            if (!best || score < best->score) {
              best = FitChoice{};
              best->rect = box;
              best->rot = o.rot;
              best->w = o.w;
              best->h = o.h;
              best->score = score;
              best->overDefect = true;
            }
            chosen = true;
            break;
          }
          if (chosen) break;
        }
      }
    }
  }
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
