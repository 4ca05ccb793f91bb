#include "sawplan/compact.hpp"

#include <cassert>
#include <cmath>
#include <stdexcept>

#include "measures/box.hpp"
#include "measures/freespace.hpp"
#include "sawplan/sawplan.hpp"
#include "sawplan/stageplan.hpp"
#include "units/tolerances.hpp"

namespace plankora {

bool compactSlab(SlabLayout& L, double kerf, double trim, int lim) {
  if (!L.sheet) throw std::invalid_argument("layout without a slab");
  const PoolSlab& sheet = *L.sheet;
  // A defect fixes where the parts around it may lie.
  if (!sheet.defects.empty()) return false;
  const double k = std::max(0.0, finiteOr0(kerf)), t = std::max(0.0, finiteOr0(trim));

  const std::optional<SawOrder> order = sawOrder(sheet, L.placements, k, t);
  if (!order || order->moves.empty()) return false;

  std::vector<Placement> moved = L.placements;
  for (Placement& p : moved) {
    double dx = 0, dy = 0;
    // Moves of nested parts add up.
    for (const PartMove& m : order->moves)
      if (within(p, m.R)) {
        dx += m.dx;
        dy += m.dy;
      }
    if (dx != 0 || dy != 0) {
      p.x = roundTo(p.x + dx, MOVE_DECIMALS);
      p.y = roundTo(p.y + dy, MOVE_DECIMALS);
    }
  }

  const Box box{t, t, sheet.w - 2 * t, sheet.h - 2 * t};
  for (const Placement& p : moved)
    if (!within(p, box)) return false;
  for (std::size_t i = 0; i < moved.size(); ++i)
    for (std::size_t j = i + 1; j < moved.size(); ++j)
      if (ovl(moved[i], moved[j]) && !within(moved[i], moved[j]) && !within(moved[j], moved[i]))
        return false;

  // Pulling parts together can add a stage; a slab that would then break the limit stays.
  const SawPlan plan = stagePlan(sheet, moved, k, t);
  if (lim > 0 && plan.stages > lim) return false;
  // Without a limit too, a slab the saw could separate must stay so: a move that ends in a kerf
  // clash (or no plan at all) is refused.
  if (!std::isfinite(plan.stages) && std::isfinite(stagesOf(sheet, L.placements, k, t))) return false;

  L.free = freeAround(box, moved, k);
  L.cuts = planSegs(plan);
  L.placements = std::move(moved);
#ifndef NDEBUG
  for (const FreeRect& r : L.free) {
    assert(within(r, box));
    for (const Placement& p : L.placements) assert(!ovl(r, p));
  }
#endif
  return true;
}

}  // namespace plankora
