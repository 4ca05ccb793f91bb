#pragma once
// The cutter's cut order: single edge-to-edge cuts found by a bounded search that minimises the
// saw's travel, and the plan shown to the cutter.
#include <optional>
#include <vector>

#include "sawplan/stageplan.hpp"
#include "units/types.hpp"

namespace plankora {

// A part of the slab, as it lies, and the shift that pulls it to the start of its chain of cuts.
struct PartMove {
  Region R;
  double dx = 0;
  double dy = 0;
};

struct SawOrder {
  std::vector<PlanCut> cuts;  // stages 0, 1 and 2 only
  std::vector<PartMove> moves;
};

// The cut order, or nothing when no order exists or the work budget was exceeded.
std::optional<SawOrder> sawOrder(const PoolSlab& sheet, const std::vector<Placement>& placements,
                                 double kerf, double trim);
std::optional<SawOrder> sawOrder(const SlabLayout& L, double kerf, double trim);

// The plan shown to the cutter: the stage plan with its cuts in the cutter's order when the
// search finds one.
SawPlan cutPlan(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                double trim);
SawPlan cutPlan(const SlabLayout& L, double kerf, double trim);

}  // namespace plankora
