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

}  // namespace plankora::testing
