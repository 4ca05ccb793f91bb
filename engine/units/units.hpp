#pragma once
// Part rows become units: one per copy, except that the n-th copies of the rows of one vein
// group are joined into a rigid block, so the vein runs on from one member into the next.
#include <string>
#include <vector>

#include "units/types.hpp"

namespace plankora {

// The orientations of a single part, unturned first.
std::vector<Orientation> orientsFor(double w, double h, const std::string& orient, Switch allowRotation);

// One member as a single unit.
UnitRef mkSingle(const UnitMember& member, Switch allowRotation);

// The units of a run: single units in row order, then blocks (and lone group copies) in the
// order their (group, copy) keys were first met. Reads only kerf and allowRotation.
// Throws std::invalid_argument when two rows share an id.
std::vector<UnitRef> buildUnits(const std::vector<PieceDef>& rows, const RunSettings& st);

// Number of units buildUnits makes from one row's quantity (at least one).
double copiesOf(const PieceDef& row);

// True when some row would pack as an L with a real notch.
bool hasPocketL(const std::vector<PieceDef>& rows);

// A member's box on the slab. In a turned block the member turns with the block, a clockwise
// quarter turn: it lies at x + (block h - oy - member h), y + ox, with its sizes swapped.
struct MemberBox {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};
MemberBox memberBox(const Placement& p, const UnitMember& m);

}  // namespace plankora
