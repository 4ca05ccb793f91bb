#pragma once
// A plain rectangle in slab coordinates, and the strict overlap test every layer shares.
#include "units/tolerances.hpp"

namespace plankora {

struct Box {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// True when a and b overlap by more than EPS on both axes; touching rectangles do not.
// Takes any record with x, y, w, h (Box, Placement, FreeRect, Defect, HoleRect ...).
template <class A, class B>
bool ovl(const A& a, const B& b) {
  return a.x < b.x + b.w - EPS && b.x < a.x + a.w - EPS && a.y < b.y + b.h - EPS &&
         b.y < a.y + a.h - EPS;
}

// True when `in` lies within `out`, to EPS on every side.
template <class A, class B>
bool within(const A& in, const B& out) {
  return in.x >= out.x - EPS && in.y >= out.y - EPS && in.x + in.w <= out.x + out.w + EPS &&
         in.y + in.h <= out.y + out.h + EPS;
}

template <class A>
Box boxOf(const A& r) {
  return Box{r.x, r.y, r.w, r.h};
}

}  // namespace plankora
