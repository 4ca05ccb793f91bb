#pragma once
// A seeded generator of part rows, slabs and configurations for the engine's property tests.
#include <cstdint>
#include <string>
#include <vector>

#include "units/types.hpp"
#include "records.hpp"

namespace plankora::testgen {

class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed) {}
  double next() {
    s_ = s_ * 1664525u + 1013904223u;
    return s_ / 4294967296.0;
  }
  double range(double lo, double hi) { return lo + next() * (hi - lo); }
  int below(int n) { return static_cast<int>(next() * n); }
  // A length on a half-unit grid, as typed in a workshop.
  double len(double lo, double hi) { return static_cast<int>(range(lo, hi) * 2) / 2.0; }

 private:
  uint32_t s_;
};

// Plain rectangles of one piece each, sized on a half-unit grid; seeds 2 and 5 give orders whose
// densest packing of a 330 x 160 slab needs three stages or more.
inline std::vector<PieceDef> plainRows(uint32_t seed, int count = 14) {
  Rng r(seed);
  std::vector<PieceDef> out;
  for (int i = 0; i < count; ++i) {
    const double w = r.len(20, 150), h = r.len(15, 80);
    out.push_back(testing::row("p" + std::to_string(i), w, h));
  }
  return out;
}

// Mixed rows: rectangles, circles, L parts, parts with holes, now and then a vein group.
inline std::vector<PieceDef> pieces(Rng& r, int rows, double wMax, double hMax) {
  std::vector<PieceDef> out;
  for (int i = 0; i < rows; ++i) {
    PieceDef p;
    p.id = "p" + std::to_string(i);
    p.w = r.len(10, wMax);
    p.h = r.len(8, hMax);
    p.qty = 1 + r.below(3);
    p.orient = "auto";
    const int kind = r.below(10);
    if (kind == 0) p.shape = "circle", p.h = p.w;
    if (kind == 1 || kind == 2) {
      p.shape = "L";
      p.notchW = static_cast<int>(p.w * r.range(0.2, 0.7));
      p.notchH = static_cast<int>(p.h * r.range(0.2, 0.7));
      if (p.notchW <= 0 || p.notchH <= 0) p.notchW = p.notchH = 0;
    }
    if (kind == 3 && p.w > 20 && p.h > 20) {
      HoleSpec h;
      h.shape = r.below(2) ? "circle" : "rect";
      h.d = 12;
      h.w = 12;
      h.h = 10;
      h.center = true;
      h.fromBack = 4;
      p.holes.push_back(h);
    }
    if (kind == 4) p.group = "g" + std::to_string(r.below(2)), p.veinEdge = r.below(2) ? "w" : "h";
    out.push_back(p);
  }
  return out;
}

inline std::vector<Defect> defects(Rng& r, double w, double h, int n) {
  std::vector<Defect> out;
  for (int i = 0; i < n; ++i)
    out.push_back(Defect{r.len(0, w - 10), r.len(0, h - 10), r.len(1, 8), r.len(1, 8)});
  return out;
}

inline PackConfig config(Rng& r, double kerf, double trim) {
  PackConfig c;
  c.placement = static_cast<PlacementRule>(r.below(4));
  c.splitRule = static_cast<SplitRule>(r.below(7));
  c.defectSplit = static_cast<DefectSplit>(r.below(2));
  c.defectPlan = static_cast<DefectPlan>(r.below(2));
  c.holeAnchor = static_cast<HoleAnchor>(r.below(2));
  c.holesFirst = static_cast<HolesFirst>(r.below(3));
  c.pocket = r.below(4) != 0;
  c.kerf = kerf;
  c.trim = trim;
  return c;
}

}  // namespace plankora::testgen
