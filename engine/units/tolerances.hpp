// TEAM NOTE (the lead removes this line): before writing code, read /work/notes/rules.md and /work/notes/contract.md; both are binding.
#pragma once
// Every tolerance and fixed figure of the engine stands here once.
#include <cmath>
#include <limits>

namespace plankora {

inline constexpr double EPS = 1e-9;            // fit, overlap, containment, adjacency
inline constexpr double INF = std::numeric_limits<double>::infinity();

// Rounding as the page does it: half up, also below zero.
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

}  // namespace plankora
