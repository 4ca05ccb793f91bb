#include "optimizer/packsheet.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "measures/safety.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/holes.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

bool holesFirstOn(const PackConfig& cfg) { return cfg.holesFirst != HolesFirst::off; }

// True while some defect of the slab lies under no placed part's box.
bool uncoveredDefect(const PoolSlab& slab, const std::vector<Placement>& placements) {
  for (const Defect& d : slab.defects) {
    bool hit = false;
    for (const Placement& p : placements) {
      if (overlapsBox(p, d)) {
        hit = true;
        break;
      }
    }
    if (!hit) return true;
  }
  return false;
}

#ifndef NDEBUG
void checkInvariants(const PoolSlab& slab, const PackConfig& cfg, const std::vector<Placement>& placements,
                     const std::vector<FreeRect>& free) {
  const double t = cfg.trim;
  for (const FreeRect& f : free) {
    assert(f.w > EPS && f.h > EPS);
    assert(f.x >= t - 1e-6 && f.y >= t - 1e-6);
    assert(f.x + f.w <= slab.w - t + 1e-6 && f.y + f.h <= slab.h - t + 1e-6);
  }
  // The newest part overlaps none placed before it (an L's notch may hold another part).
  if (placements.size() >= 2) {
    const Placement& p = placements.back();
    for (size_t i = 0; i + 1 < placements.size(); ++i)
      for (const Box& a : subRects(p))
        for (const Box& b : subRects(placements[i])) assert(!ovl(a, b));
  }
}
#endif

}  // namespace

SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, const PackConfig& cfg) {
  // Units are classed by typeKey and size: units handed in under one typeKey that differ in
  // size are no copies of one another, and one failing to fit says nothing of the other.
  std::map<std::string, int> keyIndex;
  std::vector<int> types(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    std::string key = units[i]->typeKey;
    const double size[2] = {units[i]->w, units[i]->h};
    key.append(reinterpret_cast<const char*>(size), sizeof size);
    types[i] = keyIndex.emplace(std::move(key), static_cast<int>(keyIndex.size())).first->second;
  }
  return packSheet(slab, units, types, cfg);
}

SheetPack packSheet(const PoolSlab& slab, std::vector<UnitRef>& units, std::vector<int>& keyOf, const PackConfig& cfg) {
  assert(keyOf.size() == units.size());
  std::vector<char> placed;
  SheetPack out = packSheetOf(slab, units, keyOf, cfg, &placed);
  size_t kept = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    if (placed[i]) continue;
    if (kept != i) {
      units[kept] = std::move(units[i]);
      keyOf[kept] = keyOf[i];
    }
    ++kept;
  }
  units.resize(kept);
  keyOf.resize(kept);
  return out;
}

SheetPack packSheetOf(const PoolSlab& slab, const std::vector<UnitRef>& all, const std::vector<int>& keyOfAll,
                      const PackConfig& cfg, std::vector<char>* placedOut, PackReads* readsOut) {
  PackReads reads;
  reads.defectSplit = cfg.defectPlan == DefectPlan::split && !slab.defects.empty();
  assert(keyOfAll.size() == all.size());
  // The units still to place, as positions in `all`: removing one moves no shared pointers.
  std::vector<uint32_t> live(all.size());
  for (size_t i = 0; i < live.size(); ++i) live[i] = static_cast<uint32_t>(i);
  if (placedOut) placedOut->assign(all.size(), 0);
  SheetPack out;
  const double k = cfg.kerf, t = cfg.trim;
  out.free = initFree(slab, t, cfg.defectSplit, cfg.defectPlan, k);
  static const std::vector<Defect> kNoDefects;
  const std::vector<Defect>& joinDefects = cfg.defectPlan == DefectPlan::keep ? kNoDefects : slab.defects;
  bool pocketUsed = false;

  if (t > EPS) {
    out.cuts.push_back({t, 0, t, slab.h});
    out.cuts.push_back({slab.w - t, 0, slab.w - t, slab.h});
    out.cuts.push_back({0, t, slab.w, t});
    out.cuts.push_back({0, slab.h - t, slab.w, slab.h - t});
  }

  // Interchangeable units (one typeKey) fit or fail alike on one free-space state, so within
  // one step a key that failed is not tried again.
  int keys = 0;
  for (int k : keyOfAll) keys = std::max(keys, k + 1);
  std::vector<char> failed(static_cast<size_t>(keys));
  int tryingKey = -1;  // the key firstFit is trying
  const bool anyDefect = !slab.defects.empty();

  // Finds the first unit (from the front of the list) for which `fn` gives a position.
  auto firstFit = [&](auto&& fn) -> std::optional<std::pair<size_t, FitChoice>> {
    std::fill(failed.begin(), failed.end(), 0);
    for (size_t i = 0; i < live.size(); ++i) {
      const int key = keyOfAll[live[i]];
      if (failed[key]) continue;
      tryingKey = key;
      if (auto f = fn(*all[live[i]])) return std::make_pair(i, std::move(*f));
      failed[key] = 1;
    }
    return std::nullopt;
  };
  auto overDefect = [&](const Unit& u) { return bestOverDefect(u, slab, out.placements, cfg, &reads.holeAnchor); };
  std::optional<std::vector<PocketPair>> regions;  // of the current free list

  // Free-space states are numbered; every rectangle carries the state it came in with. A
  // rectangle stays in the list, unchanged, from its state until it leaves, so one that is
  // older than a state at which a key found no ordinary fit does not take that key either:
  // while the list runs from older to newer, such a key is tried on the newer tail alone.
  unsigned state = 1;
  for (FreeRect& f : out.free) f.gen = state;
  bool ordered = true;  // gens never fall along the list
  bool anyPocket = false;  // some rectangle of the list is a notch's space (pocket regions may exist)
  std::vector<unsigned> failedAt(static_cast<size_t>(keys), 0);  // state of the key's last failure
  auto stampNew = [&] {
    ++state;
    ordered = true;
    anyPocket = false;
    unsigned last = 0;
    for (FreeRect& f : out.free) {
      if (f.gen == 0) f.gen = state;
      if (f.gen < last) ordered = false;
      last = f.gen;
      if (f.pk) anyPocket = true;
    }
  };
  for (const FreeRect& f : out.free)
    if (f.pk) anyPocket = true;
  auto ordinary = [&](const Unit& u) {
    const unsigned since = failedAt[static_cast<size_t>(tryingKey)];
    size_t from = 0;
    if (since != 0 && ordered) {
      from = out.free.size();
      while (from > 0 && out.free[from - 1].gen > since) --from;
      // With no pocket region the answer is the tail's alone: a tail no orientation fits by
      // size fails without the search.
      if (!anyPocket || !cfg.pocket) {
        bool sized = false;
        for (size_t i = from; i < out.free.size() && !sized; ++i)
          for (const Orientation& o : u.orients)
            if (out.free[i].w + EPS >= o.w && out.free[i].h + EPS >= o.h) {
              sized = true;
              break;
            }
        if (!sized) {
          failedAt[static_cast<size_t>(tryingKey)] = state;
          return std::optional<FitChoice>{};
        }
      }
    }
    auto f = bestRectFor(u, out.free, cfg, slab.defects, regions, from);
    if (!f) failedAt[static_cast<size_t>(tryingKey)] = state;
    return f;
  };

  for (int step = 0; step < PACK_MAX_STEPS && !live.empty(); ++step) {
    regions.reset();
    std::optional<std::pair<size_t, FitChoice>> pick;
    bool triedOver = false;
    if (anyDefect && holesFirstOn(cfg) && uncoveredDefect(slab, out.placements)) {
      pick = firstFit(overDefect);
      triedOver = true;
    }
    if (!pick) pick = firstFit(ordinary);
    if (!pick && anyDefect && !triedOver) pick = firstFit(overDefect);
    if (!pick) break;

    const size_t idx = pick->first;
    const FitChoice& fit = pick->second;
    out.placements.push_back(Placement{all[live[idx]], fit.rect.x, fit.rect.y, fit.w, fit.h, fit.rot});
    const Placement& p = out.placements.back();  // nothing else is added to placements this step

    if (fit.overDefect) {
      carveOut(out.free, p, k, cfg.defectSplit, true);
      reads.defectSplit = true;
      merge(out.free, joinDefects, true);
      out.cuts.push_back({p.x + p.w, p.y, p.x + p.w, p.y + p.h});
      out.cuts.push_back({p.x, p.y + p.h, p.x + p.w, p.y + p.h});
      out.cuts.push_back({p.x, p.y, p.x, p.y + p.h});
      out.cuts.push_back({p.x, p.y, p.x + p.w, p.y});
    } else {
      if (fit.isPocket()) pocketUsed = true;
      commit(out.free, joinDefects, fit, cfg, &out.cuts, true);
    }

    if (auto pocket = notchRect(p, k)) {
      const NotchGeom g = notchGeom(p);
      const double vx = g.left ? p.x + g.nw : p.x + p.w - g.nw;
      out.cuts.push_back({vx, p.y + p.h - g.nh, vx, p.y + p.h});
      const double hy = p.y + p.h - g.nh;
      const double hx1 = g.left ? p.x : p.x + p.w - g.nw;
      const double hx2 = g.left ? p.x + g.nw : p.x + p.w;
      out.cuts.push_back({hx1, hy, hx2, hy});
      if (!hitsDefect(*pocket, slab.defects)) {
        out.free.push_back(*pocket);
        prune(out.free, true);
      }
    }

    if (placedOut) (*placedOut)[live[idx]] = 1;
    live.erase(live.begin() + static_cast<std::ptrdiff_t>(idx));
    stampNew();
#ifndef NDEBUG
    checkInvariants(slab, cfg, out.placements, out.free);
#endif
  }

  // Only the stage plan knows how a part sticking out of a notch is separated.
  if (pocketUsed) out.cuts = planSegs(stagePlan(slab, out.placements, k, t));
  if (readsOut) *readsOut = reads;
  return out;
}

}  // namespace plankora
