#pragma once
// The stage plan: a packed slab decomposed by guillotine cuts, edge to edge of the piece of
// stone being cut, in alternating stages, then the waste trimmed off each piece. It never moves
// a piece.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "measures/box.hpp"
#include "units/types.hpp"

namespace plankora {

using Region = Box;

// One rectangle the plan must free; as a rule the box of one placement (index p).
struct PlanPiece {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::size_t p = 0;  // index of its placement
};

// The inner corner of an L whose notch a neighbouring piece enters.
struct NotchCorner {
  double xN = 0;
  double yN = 0;
  bool left = false;  // the notch lies at the bottom-left (the L is turned)
  double top = 0;     // y of the L's top edge
};

// One part of a notch split: a region and the plan pieces inside it (indexes into the pieces).
struct NotchPart {
  Region R;
  std::vector<std::size_t> P;
};

// One way of opening an entered L with its two notch cuts: arm, pocket, column.
struct NotchSplit {
  std::array<NotchPart, 3> parts;
  double hx0 = 0;
  double hx1 = 0;
  double yc = 0;
  double vy1 = 0;
};

struct PlanRects {
  std::vector<PlanPiece> ps;
  std::vector<NotchCorner> notches;
};

// True when the slab's sizes and every placement's box are finite numbers and the trim leaves
// stone to cut; anything else has no plan.
bool plannable(const PoolSlab& sheet, const std::vector<Placement>& placements, double trim);

// The plan pieces and notch corners of a slab's placements.
PlanRects planRects(const std::vector<Placement>& placements);

// The notch splits of region R holding the pieces P (indexes into ps) for corner N at kerf k.
std::vector<NotchSplit> notchParts(const Region& R, const std::vector<PlanPiece>& ps,
                                   const std::vector<std::size_t>& P, const NotchCorner& N,
                                   double k);

// The plan at the real kerf, falling back to kerf 0 in a kerf clash (stages infinite,
// feasible false, kerfClash true, the kerf-0 cuts).
SawPlan stagePlan(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                  double trim);
SawPlan stagePlan(const SlabLayout& L, double kerf, double trim);

double stagesOf(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                double trim);
double stagesOf(const SlabLayout& L, double kerf, double trim);
// The same, exact when below `bound`; at or above it, some count not below it.
double stagesBelow(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf, double trim,
                   double bound);

// The plan's cuts as segments, in plan order.
std::vector<CutSegment> planSegs(const SawPlan& plan);

}  // namespace plankora
