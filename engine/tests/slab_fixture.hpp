#pragma once
// Small slabs a reader can draw on paper: units, placements and plan cuts written as short texts.
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "units/text.hpp"
#include "units/types.hpp"

namespace plankora::fixture {

inline UnitRef rectUnit(double w, double h, std::string shape = "rect") {
  auto u = std::make_shared<Unit>();
  u->id = u->typeKey = shape + jsNumber(w) + "x" + jsNumber(h);
  u->kind = "single";
  u->w = w;
  u->h = h;
  u->orients = {{w, h, false}, {h, w, true}};
  UnitMember m;
  m.uid = u->id + "#0";
  m.srcId = u->id;
  m.w = w;
  m.h = h;
  m.shape = std::move(shape);
  u->members.push_back(m);
  return u;
}

inline UnitRef lUnit(double w, double h, double notchW, double notchH) {
  auto u = std::const_pointer_cast<Unit>(rectUnit(w, h, "L"));
  u->members[0].notchW = notchW;
  u->members[0].notchH = notchH;
  return u;
}

inline Placement place(const UnitRef& u, double x, double y, bool rot = false) {
  return Placement{u, x, y, rot ? u->h : u->w, rot ? u->w : u->h, rot};
}

inline Placement rectAt(double x, double y, double w, double h) { return place(rectUnit(w, h), x, y); }

inline SlabRef slab(double w, double h, std::vector<Defect> defects = {}) {
  auto s = std::make_shared<PoolSlab>();
  s->id = "s#1";
  s->typeId = "s";
  s->label = "S";
  s->w = w;
  s->h = h;
  s->defects = std::move(defects);
  return s;
}

inline SlabLayout layout(double w, double h, std::vector<Placement> ps, std::vector<Defect> defects = {}) {
  SlabLayout L;
  L.sheet = slab(w, h, std::move(defects));
  L.placements = std::move(ps);
  return L;
}

// "1 V 201 1-159": stage (t for a piece trim), direction, position, start-end.
inline std::string cutText(const PlanCut& c) {
  std::ostringstream o;
  o << (c.stage == PlanCut::TRIM_STAGE ? std::string("t") : std::to_string(c.stage)) << ' '
    << (c.v ? 'V' : 'H') << ' ' << jsNumber(c.at) << ' ' << jsNumber(c.a) << '-' << jsNumber(c.b);
  return o.str();
}

inline std::vector<std::string> cutTexts(const std::vector<PlanCut>& cuts) {
  std::vector<std::string> out;
  for (const PlanCut& c : cuts) out.push_back(cutText(c));
  return out;
}

inline const std::vector<std::string> EDGE_TRIMS_330x160 = {"0 H 1 0-330", "0 H 159 0-330",
                                                             "0 V 1 1-159", "0 V 329 1-159"};

inline std::vector<std::string> withEdges(std::vector<std::string> rest) {
  std::vector<std::string> out = EDGE_TRIMS_330x160;
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// Rows of parts with random gaps of whole units (some exactly a kerf): guillotine layouts with
// waste between the parts, in the trimmed box of a w x h slab.
inline std::vector<Placement> rowLayout(std::mt19937& rng, double W, double H, double k, double t) {
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Placement> ps;
  double y = t + std::floor(u(rng) * 3);
  while (y < H - t - 10) {
    const double rowH = std::min(10 + std::floor(u(rng) * 50), H - t - y);
    double x = t + std::floor(u(rng) * 4);
    while (true) {
      const double w = 8 + std::floor(u(rng) * 70), h = std::max(5.0, rowH - std::floor(u(rng) * 10));
      if (x + w > W - t) break;
      if (u(rng) < 0.8) ps.push_back(rectAt(x, y, w, std::min(h, rowH)));
      x += w + k + std::floor(u(rng) * 3) * (u(rng) < 0.5 ? 1 : 0);
    }
    y += rowH + k + std::floor(u(rng) * 4);
  }
  return ps;
}

// Non-overlapping parts dropped at random (whole-unit positions, sometimes touching): often
// not separable by through cuts at all.
inline std::vector<Placement> scatteredLayout(std::mt19937& rng, double W, double H, double t, int tries) {
  std::uniform_int_distribution<int> sz(10, 90);
  std::vector<Placement> ps;
  for (int n = 0; n < tries; ++n) {
    const double w = sz(rng), h = sz(rng) / 2 + 5;
    if (w > W - 2 * t || h > H - 2 * t) continue;
    const double x = t + std::uniform_int_distribution<int>(0, int(W - 2 * t - w))(rng);
    const double y = t + std::uniform_int_distribution<int>(0, int(H - 2 * t - h))(rng);
    bool free = true;
    for (const Placement& q : ps)
      if (x < q.x + q.w && q.x < x + w && y < q.y + q.h && q.y < y + h) free = false;
    if (free) ps.push_back(rectAt(x, y, w, h));
  }
  return ps;
}

// An L with a part entering its notch from the open side, and a few parts around them.
inline std::vector<Placement> notchLayout(std::mt19937& rng, double k) {
  std::uniform_int_distribution<int> d(0, 40);
  const double w = 120 + d(rng), h = 70 + d(rng) / 2, nw = 40 + d(rng), nh = 30 + d(rng) / 2;
  const bool rot = d(rng) % 2;
  const auto L = lUnit(w, h, nw, nh);
  std::vector<Placement> ps{place(L, 1 + d(rng) / 4, 1 + d(rng) / 8, rot)};
  const Placement& l = ps[0];
  const double gw = rot ? nh : nw, gh = rot ? nw : nh;  // the notch as placed
  const double sx = rot ? l.x + gw - 20 - d(rng) : l.x + l.w - gw + k;
  const double sy = l.y + l.h - gh + k;
  const double sw = 20 + d(rng) + (rot ? 0 : gw), sh = std::min(gh - k + d(rng) / 2.0, 158 - sy);
  if (sx >= 1 && sx + sw <= 329 && sh > 5 && !(rot && sx + sw > l.x + gw - k)) ps.push_back(rectAt(sx, sy, sw, sh));
  std::vector<Placement> more = scatteredLayout(rng, 330, 160, 1, 6);
  for (const Placement& m : more) {
    bool free = true;
    for (const Placement& q : ps)
      if (m.x < q.x + q.w + k && q.x < m.x + m.w + k && m.y < q.y + q.h + k && q.y < m.y + m.h + k) free = false;
    if (free) ps.push_back(m);
  }
  return ps;
}

}  // namespace plankora::fixture
