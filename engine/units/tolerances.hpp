#pragma once
// Every tolerance and fixed figure of the engine stands here once.
#include <cmath>
#include <limits>

namespace plankora {

inline constexpr double EPS = 1e-9;            // fit, overlap, containment, adjacency
inline constexpr double INF = std::numeric_limits<double>::infinity();

// A defect must lie this far inside a hole's test box (project unit, cm or mm alike).
inline constexpr double HOLE_MARGIN = 0.5;
// Gap beyond the kerf still counted as touching when a notch pocket meets its neighbours.
inline constexpr double POCKET_GAP_TOL = 1e-6;
// Unions one `merge` call may make; bounds the joining after one placement.
inline constexpr int MERGE_MAX_PASSES = 400;
// Slab rows on the drawing weigh this much more than columns under bottom-left placement.
inline constexpr double BL_ROW_WEIGHT = 100000;

// Rounding as the page does it: half up, also below zero.
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

// A figure that is not finite (an empty or broken field) counts as none.
inline double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

// Rounding to a number of decimals, as the page writes plan positions and free sizes.
// Exact powers of ten, so native and wasm builds scale alike.
inline double powerOfTen(int decimals) {
  static constexpr double P[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  return decimals >= 0 && decimals < 10 ? P[decimals] : std::pow(10.0, decimals);
}
inline double roundTo(double x, int decimals) {
  const double f = powerOfTen(decimals);
  return roundHalfUp(x * f) / f;
}

// A whole double as a long long, held to the type's range (NaN as 0): the plain cast of a value
// beyond it is undefined behaviour. Sizes that large never pass the boundary.
inline long long toLongLong(double x) {
  if (!(x == x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<long long>::max();
  if (x <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(x);
}

// Free-space sweep: grid lines inside the box, cell sizes and the choice between the sweeps.
inline constexpr double SWEEP_EPS = 1e-6;
// Decimals of free-space sizes and plan positions; of positions moved by compaction.
inline constexpr int FREE_DECIMALS = 4;
inline constexpr int PLAN_DECIMALS = 4;
inline constexpr int MOVE_DECIMALS = 6;

// Cut-order search: saw travel added per cut, the work budget, and the cost tie margin.
inline constexpr double SAW_PEN = 10;
inline constexpr double SAW_BUDGET = 3e5;
inline constexpr double SAW_COST_EPS = 1e-6;
// Decimals of the region key in the search's memo and of a piece's size signature.
inline constexpr int SAW_KEY_DECIMALS = 3;
inline constexpr int SAW_SIG_DECIMALS = 2;

}  // namespace plankora
