#pragma once
// Cut figures, storable offcuts and the metrics of a whole run.
#include <vector>

#include "units/types.hpp"

namespace plankora {

// Count and summed length of recorded cut segments.
CutSegmentTotals realCuts(const std::vector<CutSegment>& cuts);
CutSegmentTotals realCuts(const SlabLayout& L);

// Summed perimeter of the parts, each member with its own sizes.
double perimeterOf(const std::vector<Placement>& placements);
double perimeterOf(const SlabLayout& L);

// The one offcut test: the longer side reaches minL and the shorter minW, each less EPS, whichever
// way the rectangle lies. A minimum that is not a number counts as 0. The figures, the slab
// drawing and the exports all use this test, so a rectangle is never storable in one and waste in
// another.
bool isStorableOffcut(double w, double h, double minOffcutL, double minOffcutW);

// RunMetrics of the layouts of a run under the offcut minimums of st.
RunMetrics metricsOf(const std::vector<SlabLayout>& layouts, const RunSettings& st);

}  // namespace plankora
