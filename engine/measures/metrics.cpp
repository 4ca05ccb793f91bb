/*
 * Turns finished layouts into figures: cut counts and lengths, part perimeters, and whole-run
 * metrics. metricsOf walks every layout, adding up slab area, placed area and the free rectangles
 * that pass isStorableOffcut, then derives waste and utilisation from those sums.
 */
#include "measures/metrics.hpp"

#include <algorithm>
#include <cmath>

#include "units/fit.hpp"
#include "units/tolerances.hpp"

namespace plankora {

CutSegmentTotals realCuts(const std::vector<CutSegment>& cuts) {
  CutSegmentTotals t;
  for (const CutSegment& s : cuts) {
    t.count += 1;
    // |dx| + |dy| is the length of a segment that runs along one axis: (0,10) to (0,250) adds 240.
    t.length += std::abs(s.x2 - s.x1) + std::abs(s.y2 - s.y1);
  }
  return t;
}

CutSegmentTotals realCuts(const SlabLayout& L) { return realCuts(L.cuts); }

double perimeterOf(const std::vector<Placement>& placements) {
  double sum = 0;
  for (const Placement& p : placements) {
    if (!p.unit) continue;
    // Members keep their own sizes, so rotation does not matter; an L and a circle count
    // their bounding rectangle, whose perimeter an L shares.
    for (const UnitMember& m : p.unit->members) sum += 2 * (m.w + m.h);
  }
  return sum;
}

double perimeterOf(const SlabLayout& L) { return perimeterOf(L.placements); }

bool isStorableOffcut(double w, double h, double minOffcutL, double minOffcutW) {
  const double minL = std::isnan(minOffcutL) ? 0 : minOffcutL;
  const double minW = std::isnan(minOffcutW) ? 0 : minOffcutW;
  // With minimums 400 and 250, a 300 x 500 rectangle is storable whichever way it lies: 500
  // reaches 400 and 300 reaches 250.
  const double longer = std::max(w, h), shorter = std::min(w, h);
  return longer >= minL - EPS && shorter >= minW - EPS;
}

RunMetrics metricsOf(const std::vector<SlabLayout>& layouts, const RunSettings& st) {
  RunMetrics m;
  for (const SlabLayout& L : layouts) {
    m.sheets += 1;
    if (L.sheet) {
      m.total += L.sheet->w * L.sheet->h;
      if (!L.sheet->defects.empty()) m.defSheets += 1;
    }
    for (const Placement& p : L.placements) m.used += placedArea(p);
    for (const FreeRect& r : L.free) {
      if (!isStorableOffcut(r.w, r.h, st.minOffcutL, st.minOffcutW)) continue;
      m.usable += r.w * r.h;
      m.usableCount += 1;
      m.offcuts.push_back({L.sheet ? L.sheet->label : std::string(), L.sheet ? L.sheet->no : 1,
                           r.w, r.h});
    }
    m.perimeter += perimeterOf(L);
  }
  m.cleanSheets = m.sheets - m.defSheets;
  // Dead area is what is neither placed nor storable: total 100, used 70 and usable 20 give dead
  // 10, util 0.7 and wasteRatio 0.1; a zero total gives 0 for both.
  m.dead = m.total - m.used - m.usable;
  m.util = m.total != 0 ? m.used / m.total : 0;
  m.wasteRatio = m.total != 0 ? m.dead / m.total : 0;
  return m;
}

}  // namespace plankora
