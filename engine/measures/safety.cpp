/*
 * Checks laid-out slabs before they are shown. Each part is tested against its slab's bounds,
 * against each defect unless defectInHole clears it, and against every later part, with an L taken
 * as the bands subRects returns. Issues are collected as texts, each one once.
 */
#include "measures/safety.hpp"

#include <algorithm>

#include "units/fit.hpp"
#include "units/holes.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

bool isSingleL(const Placement& p) {
  return p.unit && p.unit->kind == "single" && !p.unit->members.empty() &&
         p.unit->members.front().shape == "L";
}

// The issue texts exist in Arabic only, whatever the interface language.
const std::string SLAB = "لوح ";
const std::string OUT_OF_BOUNDS = ": قطعة خارج الحدود";
const std::string OVER_DEFECT = ": قطعة فوق عيب";
const std::string OVERLAP = ": تداخل بين قطعتين";

}  // namespace

std::vector<Box> subRects(const Placement& p) {
  const Box whole{p.x, p.y, p.w, p.h};
  if (!isSingleL(p)) return {whole};
  const NotchGeom g = notchGeom(p);
  // A notch with no width or no height, or a NaN one, leaves the whole box.
  if (!(g.nw > EPS) || !(g.nh > EPS)) return {whole};
  std::vector<Box> out;
  if (p.h - g.nh > EPS) out.push_back({p.x, p.y, p.w, p.h - g.nh});
  // An L of 1000 x 600 with a 300 x 200 notch on the left gives {x, y, 1000, 400} and {x + 300, y
  // + 400, 700, 200}.
  if (p.w - g.nw > EPS)
    out.push_back({g.left ? p.x + g.nw : p.x, p.y + (p.h - g.nh), p.w - g.nw, g.nh});
  if (out.empty()) out.push_back(whole);
  return out;
}

std::vector<std::string> validateAll(const std::vector<SlabLayout>& layouts) {
  std::vector<std::string> issues;
  auto add = [&](std::string text) {
    if (std::find(issues.begin(), issues.end(), text) == issues.end()) issues.push_back(std::move(text));
  };
  for (std::size_t n = 0; n < layouts.size(); ++n) {
    const SlabLayout& L = layouts[n];
    const std::string pos = SLAB + std::to_string(n + 1);
    // Without a sheet the bounds are 0 x 0, so any part of positive size is reported out of
    // bounds.
    const double sw = L.sheet ? L.sheet->w : 0, sh = L.sheet ? L.sheet->h : 0;
    static const std::vector<Defect> none;
    const std::vector<Defect>& defects = L.sheet ? L.sheet->defects : none;

    std::vector<std::vector<Box>> subs;
    subs.reserve(L.placements.size());
    for (const Placement& p : L.placements) subs.push_back(subRects(p));

    for (std::size_t i = 0; i < L.placements.size(); ++i) {
      const Placement& p = L.placements[i];
      if (p.x < -EPS || p.y < -EPS || p.x + p.w > sw + EPS || p.y + p.h > sh + EPS)
        add(pos + OUT_OF_BOUNDS);
      if (!defects.empty()) {
        const std::vector<HoleRect> holes = holeRects(p);
        for (const Defect& d : defects) {
          bool hit = std::any_of(subs[i].begin(), subs[i].end(),
                                 [&](const Box& b) { return ovl(b, d); });
          if (hit && !defectInHole(d, holes)) add(pos + OVER_DEFECT);
        }
      }
      // Each pair is tried once; ovl is strict, so parts that only touch never clash.
      for (std::size_t j = i + 1; j < L.placements.size(); ++j) {
        bool clash = false;
        for (const Box& a : subs[i])
          for (const Box& b : subs[j])
            if (ovl(a, b)) clash = true;
        if (clash) add(pos + OVERLAP);
      }
    }
  }
  return issues;
}

}  // namespace plankora
