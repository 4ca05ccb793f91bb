#include "optimizer/strips.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <optional>

#include "measures/freespace.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/holes.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {
double area(const Unit& u) { return u.w * u.h; }
double cmpArea(const Unit& a, const Unit& b) { return area(b) - area(a); }
double cmpMaxSide(const Unit& a, const Unit& b) { return std::max(b.w, b.h) - std::max(a.w, a.h); }
double cmpWidth(const Unit& a, const Unit& b) { return b.w - a.w; }
double cmpHeight(const Unit& a, const Unit& b) { return b.h - a.h; }
double cmpPeri(const Unit& a, const Unit& b) { return (b.w + b.h) - (a.w + a.h); }
}  // namespace

const std::array<SortCmp, 5> SORT_CMP = {cmpArea, cmpMaxSide, cmpWidth, cmpHeight, cmpPeri};

void sortUnits(std::vector<UnitRef>& units, SortRule rule) {
  const SortCmp cmp = SORT_CMP[static_cast<size_t>(rule)];
  std::stable_sort(units.begin(), units.end(), [cmp](const UnitRef& a, const UnitRef& b) {
    const double c = cmp(*a, *b);
    if (c != 0) return c < 0;
    return area(*a) > area(*b);
  });
}

namespace {

// The slab inside its trim, where strips are laid.
Box trimmed(const PoolSlab& sheet, double t) { return Box{t, t, sheet.w - 2 * t, sheet.h - 2 * t}; }

// Shelf strips; `next(from, run, dep)` gives the first unit still free from list position
// `from` on with an orientation that fits run x dep (its position, or the list's length), and
// `take(i)` marks unit i placed.
template <class Next, class Take>
SheetPack stripsOf(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o, Strips along,
                   bool whole, Next&& next, Take&& take) {
  // The placements gather in room kept per thread and leave in a list of their own size, so a
  // pattern's list is not grown step by step.
  thread_local std::vector<Placement> at;
  at.clear();
  SheetPack out;
  const double k = o.kerf, t = o.trim;
  const Box box = trimmed(sheet, t);
  const bool alongX = along == Strips::x;
  const double RUN = alongX ? box.w : box.h;
  const double DEP = alongX ? box.h : box.w;
  auto place = [&](const UnitRef& u, const Orientation& ori, double runOff, double s0) {
    const double x = alongX ? box.x + runOff : box.x + s0;
    const double y = alongX ? box.y + s0 : box.y + runOff;
    at.push_back(Placement{u, x, y, ori.w, ori.h, ori.rot});
  };
  double used = 0;
  while (DEP - used > EPS) {
    const auto [open, oo] = next(0, RUN, DEP - used);
    if (open == units.size()) break;
    const double s0 = used;
    const double sd = alongX ? oo->h : oo->w;
    place(units[open], *oo, 0, s0);
    double off = (alongX ? oo->w : oo->h) + k;
    take(open);
    // The rest of the list in order, each unit that still fits the strip's end joining it.
    for (auto [i, o2] = next(0, RUN - off, sd); i < units.size(); std::tie(i, o2) = next(i + 1, RUN - off, sd)) {
      place(units[i], *o2, off, s0);
      off += (alongX ? o2->w : o2->h) + k;
      take(i);
    }
    used += sd + k;
  }
  out.placements.assign(std::make_move_iterator(at.begin()), std::make_move_iterator(at.end()));
  at.clear();
  if (whole) {
    out.free = stripsFree(sheet, out.placements, o);
    out.cuts = planSegs(stagePlan(sheet, out.placements, k, t));
  }
  return out;
}

}  // namespace

std::vector<FreeRect> stripsFree(const PoolSlab& sheet, const std::vector<Placement>& placements, const PackConfig& o) {
  return freeAround(trimmed(sheet, o.trim), placements, o.kerf);
}

double stripsLargestFree(const PoolSlab& sheet, const std::vector<Placement>& placements, const PackConfig& o) {
  return largestFreeArea(trimmed(sheet, o.trim), placements, o.kerf);
}

namespace {

// The fitting orientation of greatest depth, the first listed on equal depth.
const Orientation* fitting(const Unit& u, bool alongX, double run, double dep) {
  const Orientation* best = nullptr;
  double bestDep = 0;
  for (const Orientation& o2 : u.orients) {
    const double r = alongX ? o2.w : o2.h, d = alongX ? o2.h : o2.w;
    if (r <= run + EPS && d <= dep + EPS && (!best || d > bestDep)) {
      best = &o2;
      bestDep = d;
    }
  }
  return best;
}

}  // namespace

SheetPack packStrips(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o,
                     Strips along) {
  const bool alongX = along == Strips::x;
  std::vector<char> taken(units.size(), 0);
  auto next = [&](size_t from, double run, double dep) -> std::pair<size_t, const Orientation*> {
    for (size_t i = from; i < units.size(); ++i)
      if (!taken[i])
        if (const Orientation* f = fitting(*units[i], alongX, run, dep)) return {i, f};
    return {units.size(), nullptr};
  };
  return stripsOf(sheet, units, o, along, true, next, [&](size_t i) { taken[i] = 1; });
}

SheetPack packStrips(const PoolSlab& sheet, const std::vector<UnitRef>& units, const PackConfig& o, Strips along,
                     SideIndex& index, bool whole) {
  const bool alongX = along == Strips::x;
  // The index passes over a unit whose sides cannot fit the window, which fitting() would refuse:
  // an orientation within run + EPS by dep + EPS has its shorter side within the smaller of the
  // two and its longer within the larger.
  auto next = [&](size_t from, double run, double dep) -> std::pair<size_t, const Orientation*> {
    const double a = run + EPS, b = dep + EPS;
    for (size_t i = index.first(from, std::min(a, b), std::max(a, b)); i < units.size();
         i = index.first(i + 1, std::min(a, b), std::max(a, b)))
      if (const Orientation* f = fitting(*units[i], alongX, run, dep)) return {i, f};
    return {units.size(), nullptr};
  };
  SheetPack out = stripsOf(sheet, units, o, along, whole, next, [&](size_t i) { index.mark(i); });
  index.unmarkAll();
  return out;
}

FreeRect copyRect(const FreeRect& f) { return f; }

SlabLayout cloneL(const SlabLayout& L) {
  SlabLayout c;
  c.sheet = L.sheet;
  c.cfg = L.cfg;
  c.placements = L.placements;
  c.free.reserve(L.free.size());
  for (const FreeRect& f : L.free) c.free.push_back(copyRect(f));
  c.cuts = L.cuts;
  return c;
}

namespace {

// What a layout's free list admits by size: bestRectFor finds nothing in a layout where no
// rectangle is wide and tall enough for some orientation, unless a notch's space may join a
// neighbour into a larger region. A layout is passed over only when that is sure.
struct Room {
  double w = -INF, h = -INF;  // the largest width and height, each plus EPS as the fit test adds it
  bool pocket = false;        // some rectangle is a notch's space
};

Room roomOf(const SlabLayout& L) {
  Room r;
  for (const FreeRect& f : L.free) {
    if (f.pk) r.pocket = true;
    r.w = std::max(r.w, f.w + EPS);
    r.h = std::max(r.h, f.h + EPS);
  }
  return r;
}

bool mayTake(const Room& r, const Unit& u, const PackConfig& o) {
  if (r.pocket && o.pocket) return true;
  for (const Orientation& ori : u.orients)
    if (r.w >= ori.w && r.h >= ori.h) return true;
  return false;
}

// Places `order` into the layouts `view` names, each unit where it scores best (ties to the
// earlier layout); `edit(i)` gives layout i for changing. A unit that finds no place goes to
// `left`, or, with no `left`, ends the attempt at once.
// `room(i)` gives layout i's Room as it stands.
template <class View, class Edit, class RoomOf>
bool placeEach(const std::vector<UnitRef>& order, size_t n, View&& view, Edit&& edit, RoomOf&& room,
               const PackConfig& o, std::vector<UnitRef>* left) {
  static const std::vector<Defect> kNoDefects;
  for (const UnitRef& u : order) {
    std::optional<FitChoice> best;
    size_t bestL = 0;
    for (size_t li = 0; li < n; ++li) {
      if (!mayTake(room(li), *u, o)) continue;
      const SlabLayout& L = view(li);
      auto fit = bestRectFor(*u, L.free, o, L.sheet->defects);
      if (fit && (!best || fit->score < best->score - EPS)) {
        best = std::move(fit);
        bestL = li;
      }
    }
    if (!best) {
      if (!left) return false;
      left->push_back(u);
      continue;
    }
    SlabLayout& L = edit(bestL);
    Placement p{u, best->rect.x, best->rect.y, best->w, best->h, best->rot};
    L.placements.push_back(p);
    const std::vector<Defect>& join = L.cfg.defectPlan == DefectPlan::keep ? kNoDefects : L.sheet->defects;
    commit(L.free, join, *best, o, &L.cuts);
    // A free list made by freeAround holds rectangles that touch: the part, grown by the kerf,
    // is cut out of every rectangle it reaches, so no later part or offcut comes nearer.
    carveOut(L.free, p, o.kerf, o.defectSplit);
    if (auto pocket = notchRect(p, o.kerf)) {
      if (!hitsDefect(*pocket, L.sheet->defects)) {
        L.free.push_back(*pocket);
        prune(L.free);
      }
    }
  }
  return true;
}

// Which slabs take a unit by size alone, over all slabs at once: for a sound slab without a
// notch's space in reach, bestRectFor fits exactly when some rectangle passes the size test.
// The other slabs are left to be asked.
class TakerIndex {
 public:
  TakerIndex(const std::vector<SlabLayout>& work, const std::vector<Room>& rooms, const PackConfig& o) {
    for (size_t j = 0; j < work.size(); ++j) {
      if (!work[j].sheet->defects.empty() || (rooms[j].pocket && o.pocket)) {
        asked_.push_back(j);
        continue;
      }
      for (const FreeRect& f : work[j].free)
        if (!std::isnan(f.w) && !std::isnan(f.h)) pts_.push_back({f.w + EPS, f.h + EPS, j});
    }
    std::sort(pts_.begin(), pts_.end(), [](const Pt& a, const Pt& b) { return a.w > b.w; });
    // Down the widths, the tallest rectangle so far and the tallest of another slab.
    Top t;
    for (const Pt& p : pts_) {
      if (p.slab == t.s1) {
        t.h1 = std::max(t.h1, p.h);
      } else if (p.h > t.h1) {
        t.h2 = t.h1, t.s2 = t.s1;
        t.h1 = p.h, t.s1 = p.slab;
      } else if (p.h > t.h2) {
        t.h2 = p.h, t.s2 = p.slab;
      }
      tops_.push_back(t);
    }
  }
  // Some slab of the index but `except` takes `u`.
  bool takes(const Unit& u, size_t except) const {
    for (const Orientation& ori : u.orients) {
      // The rectangles wide enough come first.
      const auto end = std::partition_point(pts_.begin(), pts_.end(), [&](const Pt& p) { return p.w >= ori.w; });
      if (end == pts_.begin()) continue;
      const Top& t = tops_[static_cast<size_t>(end - pts_.begin()) - 1];
      if ((t.s1 != except && t.h1 >= ori.h) || t.h2 >= ori.h) return true;
    }
    return false;
  }
  const std::vector<size_t>& asked() const { return asked_; }

 private:
  struct Pt {
    double w, h;
    size_t slab;
  };
  struct Top {
    double h1 = -INF, h2 = -INF;
    size_t s1 = SIZE_MAX, s2 = SIZE_MAX;
  };
  std::vector<Pt> pts_;
  std::vector<Top> tops_;
  std::vector<size_t> asked_;
};

std::vector<UnitRef> largestFirst(std::vector<UnitRef> order) {
  std::stable_sort(order.begin(), order.end(),
                   [](const UnitRef& a, const UnitRef& b) { return area(*a) > area(*b); });
  return order;
}

}  // namespace

std::vector<UnitRef> placeInto(const std::vector<UnitRef>& units, std::vector<SlabLayout>& layouts,
                               const PackConfig& o) {
  std::vector<UnitRef> left;
  auto at = [&](size_t i) -> SlabLayout& { return layouts[i]; };
  auto room = [&](size_t i) { return roomOf(layouts[i]); };
  placeEach(largestFirst(units), layouts.size(), at, at, room, o, &left);
  return left;
}

std::vector<SlabLayout> eliminate(const std::vector<SlabLayout>& layouts, const PackConfig& o,
                                  bool keepDefective, int lim) {
  std::vector<SlabLayout> work;
  work.reserve(layouts.size());
  for (const SlabLayout& L : layouts) work.push_back(cloneL(L));
  // Stage counts of the work layouts, worked out on first need; a layout that no move changed
  // keeps its count.
  std::vector<std::optional<double>> stages(work.size());
  auto stagesAt = [&](std::optional<double>& memo, const SlabLayout& L) {
    if (!memo) memo = stagesOf(*L.sheet, L.placements, o.kerf, o.trim);
    return *memo;
  };

  for (int pass = 0; pass < 20; ++pass) {
    std::vector<std::pair<double, size_t>> cands;
    for (size_t i = 0; i < work.size(); ++i) {
      if (keepDefective && !work[i].sheet->defects.empty()) continue;
      double usedArea = 0;
      for (const Placement& p : work[i].placements) usedArea += p.w * p.h;
      cands.emplace_back(usedArea, i);
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Whether a slab other than the candidate takes a unit, as the slabs stand this pass, for
    // the first unit of each attempt: that unit goes before any other moves, so when no other
    // slab takes it the slab stays, and nothing need be tried.
    std::vector<Room> rooms(work.size());
    for (size_t j = 0; j < work.size(); ++j) rooms[j] = roomOf(work[j]);
    const TakerIndex sized(work, rooms, o);
    // The slabs the index leaves out are asked; units of one typeKey and size fit alike, and two
    // slabs that take one are enough to tell that one is not the candidate.
    std::map<std::tuple<std::string, double, double>, std::vector<size_t>> fitsIn;
    auto takenElsewhere = [&](const Unit& u, size_t ci) {
      if (sized.takes(u, ci)) return true;
      auto [it, fresh] = fitsIn.try_emplace({u.typeKey, u.w, u.h});
      if (fresh)
        for (const size_t j : sized.asked())
          if (bestRectFor(u, work[j].free, o, work[j].sheet->defects)) {
            it->second.push_back(j);
            if (it->second.size() == 2) break;
          }
      for (const size_t j : it->second)
        if (j != ci) return true;
      return false;
    };
    bool emptied = false;
    for (const auto& [usedArea, ci] : cands) {
      (void)usedArea;
      if (work.size() < 2) continue;
      // The other slabs as they stand; one is copied only when a moving unit goes into it. The
      // attempt is given up at the first unit that finds no place, for then the slab stays.
      const size_t n = work.size() - 1;
      auto workAt = [&, ci = ci](size_t i) { return i < ci ? i : i + 1; };
      std::vector<std::optional<SlabLayout>> changed(n);
      auto view = [&](size_t i) -> const SlabLayout& { return changed[i] ? *changed[i] : work[workAt(i)]; };
      auto edit = [&](size_t i) -> SlabLayout& {
        if (!changed[i]) changed[i] = cloneL(work[workAt(i)]);
        return *changed[i];
      };
      auto room = [&](size_t i) { return changed[i] ? roomOf(*changed[i]) : rooms[workAt(i)]; };
      std::vector<UnitRef> moving;
      for (const Placement& p : work[ci].placements) moving.push_back(p.unit);
      moving = largestFirst(std::move(moving));
      if (!moving.empty() && !takenElsewhere(*moving.front(), ci)) continue;
      if (!placeEach(moving, n, view, edit, room, o, nullptr)) continue;
      std::vector<std::optional<double>> stagesNow(n);
      for (size_t i = 0; i < n; ++i)
        if (!changed[i]) stagesNow[i] = stages[workAt(i)];
      if (lim > 0) {
        bool over = false;
        for (size_t i = 0; i < n && !over; ++i) over = stagesAt(stagesNow[i], view(i)) > lim;
        if (over) {
          for (size_t i = 0; i < n; ++i)
            if (!changed[i]) stages[workAt(i)] = stagesNow[i];
          continue;
        }
      }
      std::vector<SlabLayout> others;
      others.reserve(n);
      for (size_t i = 0; i < n; ++i) others.push_back(changed[i] ? std::move(*changed[i]) : std::move(work[workAt(i)]));
      work = std::move(others);
      stages = std::move(stagesNow);
      emptied = true;
      break;
    }
    if (!emptied) break;
  }
  return work;
}

}  // namespace plankora
