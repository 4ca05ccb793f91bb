#pragma once
// Small builders of the run's input records, shared by the engine suites.
#include <string>
#include <utility>
#include <vector>

#include "units/types.hpp"

namespace plankora::testing {

inline PieceDef row(std::string id, double w, double h, double qty = 1, std::string group = "") {
  PieceDef p;
  p.id = std::move(id);
  p.w = w;
  p.h = h;
  p.qty = qty;
  p.group = std::move(group);
  return p;
}

inline SheetDef type(std::string id, double w, double h, double qty, std::vector<SheetDefect> defects = {},
                     double cost = 0) {
  SheetDef s;
  s.id = id;
  s.label = std::move(id);
  s.w = w;
  s.h = h;
  s.qty = qty;
  s.cost = cost;
  s.defects = std::move(defects);
  return s;
}

// A rectangular hole w x h, fromLeft and fromBack from the part's left and back edges; centred
// along the part's length when center is set.
inline HoleSpec rectHole(double w, double h, double fromLeft, double fromBack, bool center = false) {
  HoleSpec s;
  s.shape = "rect";
  s.w = w;
  s.h = h;
  s.fromLeft = fromLeft;
  s.fromBack = fromBack;
  s.center = center;
  return s;
}

}  // namespace plankora::testing
