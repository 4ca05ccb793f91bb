#pragma once
// The engine's shared records: plain structs, field names as the records travel in JSON.
// Lengths are doubles in the project unit; the origin is the untrimmed slab's top-left corner,
// x along the slab's length (w), y down its width (h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plankora {

// ---------------------------------------------------------------- inputs of a run

// One hole of a part row, in the part's own unturned frame; values already read as numbers.
struct HoleSpec {
  std::string shape;      // "circle": diameter d; anything else: a w x h rectangle
  double d = 0;
  double w = 0;
  double h = 0;
  bool center = false;    // centred along the part's length; fromLeft is then not read
  double fromLeft = 0;
  double fromBack = 0;    // from the part's top edge (y = 0 unturned) to the hole's nearer edge
};

// The run's copy of one part row: sizes, notch and quantity already numbers.
struct PieceDef {
  std::string id;
  std::string label;
  double w = 0;
  double h = 0;
  double qty = 0;         // whole-number reading; 0 when none
  std::string orient;     // "auto", "h", "v" (empty: missing)
  std::string shape;      // "rect", "circle", "L" (empty: missing)
  double notchW = 0;
  double notchH = 0;
  std::string group;      // as stored; trimmed when units are built
  std::string veinEdge;   // "w" or "h" (empty: missing)
  std::string veinAlign;  // "start", "center", "end" (empty: missing)
  bool off = false;
  std::vector<HoleSpec> holes;  // empty when the row's holes are not a list
};

// A defect box in slab coordinates (the pool form).
struct Defect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// Equal to the bit: kept work serves only the inputs it was made from, -0 and NaN included.
inline bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
// The bits themselves, for keys that must tell the same inputs apart.
inline uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
inline bool sameDefects(const std::vector<Defect>& a, const std::vector<Defect>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i].x, b[i].x) || !sameBits(a[i].y, b[i].y) || !sameBits(a[i].w, b[i].w) ||
        !sameBits(a[i].h, b[i].h))
      return false;
  return true;
}

// A defect as a slab type carries it: on the slab numbered slabNo (from 1) within the type.
struct SheetDefect {
  int slabNo = 1;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
};

// The run's copy of one slab type.
struct SheetDef {
  std::string id;
  std::string label;      // the slab type's display name
  double w = 0;
  double h = 0;
  double qty = 1;         // whole number of slabs
  double cost = 0;
  bool enabled = true;
  std::vector<SheetDefect> defects;
};

// One numbered physical slab of the stock.
struct PoolSlab {
  std::string id;         // type id, "#", slab number
  std::string typeId;
  int no = 1;
  std::string label;
  double w = 0;
  double h = 0;
  double cost = 0;
  std::vector<Defect> defects;  // this slab's own; empty for a sound slab
};
using SlabRef = std::shared_ptr<const PoolSlab>;

// A stored switch read both ways the engine reads switches: as JS truthiness, and as
// "exactly the boolean false". An absent key is neither true-ish nor exactly false.
struct Switch {
  bool truthy = false;
  bool exactlyFalse = false;
  static constexpr Switch on() { return {true, false}; }
  static constexpr Switch off() { return {false, true}; }
  static constexpr Switch absent() { return {false, false}; }
};

// holesFirst: false, true or "rev" (score from the far corner).
enum class HolesFirst { off, on, rev };

// The settings of one run (numbers already read). Defaults are a new project's settings.
struct RunSettings {
  std::string unit = "\u0633\u0645";  // "سم"
  std::string mode = "saw";           // "saw" or "jet"
  double kerf = 0.5;
  double trim = 1;
  Switch allowRotation = Switch::on();  // singles turn only when true-ish; blocks unless exactly false
  std::string cutDir = "auto";        // "auto", "length", "width"
  double minOffcutL = 120;
  double minOffcutW = 60;
  bool remnantsFirst = true;          // read as truthiness
  bool defectsFirst = true;           // off only when stored exactly false
  int maxStages = 2;                  // 0: no limit (always 0 on the waterjet)
  HolesFirst holesFirst = HolesFirst::off;
  bool pocket = true;                 // off only when stored exactly false
  bool raw = false;                   // set on whole-order trials
};

// ---------------------------------------------------------------- units

// One allowed placed size of a unit's box.
struct Orientation {
  double w = 0;
  double h = 0;
  bool rot = false;  // turned 90 degrees clockwise: w and h are the unit's sizes swapped
};

// One copy of one part row inside a unit. Never changed after it is built.
struct UnitMember {
  std::string uid;        // row id, "#", copy index
  std::string srcId;      // the row id
  std::string label;
  double w = 0;           // as entered, never swapped
  double h = 0;
  std::string shape = "rect";
  double notchW = 0;
  double notchH = 0;
  std::vector<HoleSpec> holes;  // only holes that have a size
  std::string orient = "auto";
  std::string group;
  std::string veinEdge = "w";
  std::string veinAlign = "start";
  int idx = 0;
  double ox = 0;          // offset inside the unit's unturned box
  double oy = 0;
};

// A placeable box: one part copy, or a vein-group block placed as one rigid piece.
struct Unit {
  std::string id;
  std::string typeKey;    // equal exactly for interchangeable units
  std::string kind;       // "single" or "group"
  std::string groupName;  // block only
  std::string veinEdge;   // block only: "w" or "h"
  std::string veinAlign;  // block only
  double w = 0;
  double h = 0;
  std::vector<Orientation> orients;  // never empty; the unturned one first when present
  std::vector<UnitMember> members;

  bool isGroup() const { return kind == "group"; }
};
using UnitRef = std::shared_ptr<const Unit>;

// ---------------------------------------------------------------- one slab's packing

// Where an L notch's free space opens: 'R' unturned (bottom-right), 'L' turned (bottom-left).
struct PocketTag {
  char o = 'R';
};

struct FreeRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::optional<PocketTag> pk;  // only on the space inside a placed L's notch
  // The packer's bookkeeping of tracked prune and merge calls (FREE_PRUNED, FREE_MERGED); a
  // copy keeps it, a new rectangle starts without. No decision reads it, and it travels nowhere.
  unsigned char clean = 0;
  // The packer's free-space state at which the rectangle came into its list (0: not yet
  // stamped). Bookkeeping only: no decision reads it, and it travels nowhere.
  unsigned gen = 0;
};

// A unit placed on a slab; w and h as placed.
struct Placement {
  UnitRef unit;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool rot = false;
};

// One straight cut recorded for a slab, horizontal or vertical.
struct CutSegment {
  double x1 = 0;
  double y1 = 0;
  double x2 = 0;
  double y2 = 0;
};

enum class SortRule { areaDesc, maxSideDesc, widthDesc, heightDesc, periDesc };
enum class PlacementRule { BAF, BSSF, BLSF, BL };
enum class SplitRule { SLAS, LLAS, SAS, LAS, MINAS, FORCE_H, FORCE_V };
enum class DefectSplit { V, H };
enum class DefectPlan { split, keep };
enum class HoleAnchor { center, flush };
enum class Strips { none, x, y };

// One configuration of the packing search.
struct PackConfig {
  SortRule sort = SortRule::areaDesc;
  PlacementRule placement = PlacementRule::BAF;
  SplitRule splitRule = SplitRule::SLAS;
  DefectSplit defectSplit = DefectSplit::V;
  DefectPlan defectPlan = DefectPlan::split;
  HoleAnchor holeAnchor = HoleAnchor::center;
  double kerf = 0;
  double trim = 0;
  HolesFirst holesFirst = HolesFirst::off;
  bool pocket = true;
  Strips strips = Strips::none;  // only on the configuration of a strip pattern
};

// The best place found for a unit. rect is the free rectangle (ordinary fit), the candidate
// region (pocket fit) or the part's own box (over-defect fit); the part goes at its top-left.
struct FitChoice {
  FreeRect rect;
  bool rot = false;
  double score = 0;
  double w = 0;
  double h = 0;
  std::optional<std::size_t> rectIndex;  // ordinary fit: rect's position in the free list
  std::vector<std::size_t> parts;        // pocket fit: the free-list positions it is made of
  bool overDefect = false;
  std::size_t index = 0;                 // set by the packer: the unit's position in its list
  bool isPocket() const { return !parts.empty(); }
};

// A candidate region of the extended pocket: the pocket first, then one or two neighbours.
struct PocketPair {
  FreeRect rect;
  std::vector<std::size_t> parts;  // free-list positions
};

// The notch of a placed L part as it lies.
struct NotchGeom {
  double nw = 0;
  double nh = 0;
  bool left = false;  // turned: the notch lies at the bottom-left
};

// A hole of a placed part, slab coordinates.
struct HoleRect {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool circle = false;
  double d = 0;  // diameter of a circular hole, 0 for a rectangle
};

// The packing of one slab under one configuration.
struct SheetPack {
  std::vector<Placement> placements;
  std::vector<FreeRect> free;
  std::vector<CutSegment> cuts;
};

// The chosen packing of one slab.
struct SlabLayout {
  SlabRef sheet;
  std::vector<Placement> placements;
  std::vector<FreeRect> free;
  std::vector<CutSegment> cuts;
  PackConfig cfg;
};

// ---------------------------------------------------------------- plans, measures, results
// Shapes of the upper layers' records; their owners may widen them.

// One numbered cut of a saw plan. stage: 0 slab-edge trim, 1..n separation stage,
// TRIM_STAGE for a trim around a piece (shown as "t").
struct PlanCut {
  static constexpr int TRIM_STAGE = -1;
  int no = 0;
  int stage = 0;
  bool v = false;  // vertical: x = at from y = a to y = b; else y = at from x = a to x = b
  double at = 0;
  double a = 0;
  double b = 0;
};

struct SawPlan {
  double stages = 0;      // infinity when through cuts cannot separate the parts, and in a kerf clash
  bool feasible = true;
  bool kerfClash = false;
  std::vector<PlanCut> cuts;
  std::string order;      // "saw" when the cuts come from the cut-order search
};

struct CutSegmentTotals {
  double count = 0;
  double length = 0;
};

struct OffcutEntry {
  std::string sheet;  // the slab's label
  int no = 1;
  double w = 0;
  double h = 0;
};

struct RunMetrics {
  double sheets = 0;
  double cleanSheets = 0;
  double defSheets = 0;
  double used = 0;
  double total = 0;
  double usable = 0;
  double usableCount = 0;
  std::vector<OffcutEntry> offcuts;
  double util = 0;
  double dead = 0;
  double wasteRatio = 0;
  double perimeter = 0;
};

struct StepReport {
  bool done = false;
  double progress = 0;
  double sheets = 0;
};

// What one optimizer lays out.
struct TrialResult {
  std::vector<SlabLayout> layouts;
  std::vector<UnitRef> unplaced;
  std::vector<UnitRef> oversize;
};

// ---------------------------------------------------------------- names of the enumerations
// The values travel as these texts; a text that names no value reads as the first one,
// which is the rule's fallback ("any other value").

inline constexpr std::string_view SORT_NAMES[] = {"areaDesc", "maxSideDesc", "widthDesc",
                                                  "heightDesc", "periDesc"};
inline constexpr std::string_view PLACEMENT_NAMES[] = {"BAF", "BSSF", "BLSF", "BL"};
inline constexpr std::string_view SPLIT_NAMES[] = {"SLAS", "LLAS", "SAS", "LAS",
                                                   "MINAS", "FORCE_H", "FORCE_V"};
inline constexpr std::string_view DEFECT_SPLIT_NAMES[] = {"V", "H"};
inline constexpr std::string_view DEFECT_PLAN_NAMES[] = {"split", "keep"};
inline constexpr std::string_view HOLE_ANCHOR_NAMES[] = {"center", "flush"};
inline constexpr std::string_view STRIPS_NAMES[] = {"", "x", "y"};

template <class E, std::size_t N>
constexpr std::string_view nameOf(E e, const std::string_view (&names)[N]) {
  return names[static_cast<std::size_t>(e)];
}
template <class E, std::size_t N>
constexpr E enumOf(std::string_view s, const std::string_view (&names)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == s) return static_cast<E>(i);
  return static_cast<E>(0);
}

}  // namespace plankora
