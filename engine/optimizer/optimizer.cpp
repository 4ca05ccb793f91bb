#include "optimizer/optimizer.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "measures/freespace.hpp"
#include "optimizer/strips.hpp"
#include "sawplan/compact.hpp"
#include "sawplan/stageplan.hpp"
#include "units/fit.hpp"
#include "units/freerects.hpp"
#include "units/tolerances.hpp"
#include "units/units.hpp"

namespace plankora {

std::vector<PackConfig> configGrid(const RunSettings& st, bool anyDefect, bool anyHoles) {
  using S = SplitRule;
  std::vector<SplitRule> splits;
  if (st.cutDir == "length")
    splits = {S::FORCE_V};
  else if (st.cutDir == "width")
    splits = {S::FORCE_H};
  else
    splits = {S::SLAS, S::LLAS, S::SAS, S::LAS, S::MINAS, S::FORCE_H, S::FORCE_V};
  std::vector<DefectSplit> dsplits{DefectSplit::V};
  std::vector<DefectPlan> plans{DefectPlan::split};
  std::vector<HoleAnchor> anchors{HoleAnchor::center};
  if (anyDefect) {
    dsplits.push_back(DefectSplit::H);
    plans.push_back(DefectPlan::keep);
    if (anyHoles) anchors.push_back(HoleAnchor::flush);
  }
  const SortRule sorts[] = {SortRule::areaDesc, SortRule::maxSideDesc, SortRule::widthDesc, SortRule::heightDesc,
                            SortRule::periDesc};
  const PlacementRule placements[] = {PlacementRule::BAF, PlacementRule::BSSF, PlacementRule::BLSF, PlacementRule::BL};
  std::vector<PackConfig> grid;
  for (SortRule sr : sorts)
    for (PlacementRule pl : placements)
      for (SplitRule sp : splits)
        for (DefectSplit ds : dsplits)
          for (DefectPlan dp : plans)
            for (HoleAnchor ha : anchors) {
              PackConfig c;
              c.sort = sr;
              c.placement = pl;
              c.splitRule = sp;
              c.defectSplit = ds;
              c.defectPlan = dp;
              c.holeAnchor = ha;
              c.kerf = st.kerf;
              c.trim = st.trim;
              c.holesFirst = st.holesFirst;
              c.pocket = st.pocket;
              grid.push_back(std::move(c));
            }
  return grid;
}

RawOptimizer::RawOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
                           const RunSettings& st)
    : st_(st) {
  units_ = buildUnits(pieceDefs, st);
  pool_ = buildPool(sheetDefs, st);
  bool anyDefect = false;
  for (const SlabRef& s : pool_) anyDefect = anyDefect || !s->defects.empty();
  bool anyHoles = false;
  for (const UnitRef& u : units_)
    if (u->kind == "single" && !u->members.empty() && !u->members[0].holes.empty()) anyHoles = true;
  grid_ = configGrid(st, anyDefect, anyHoles);

  const double t = st.trim;
  std::set<std::string> tooBig;
  for (const UnitRef& u : units_) {
    bool fits = false;
    for (const SlabRef& s : pool_)
      for (const Orientation& o : u->orients)
        if (o.w <= s->w - 2 * t + EPS && o.h <= s->h - 2 * t + EPS) fits = true;
    if (!fits) tooBig.insert(u->typeKey);
  }
  for (const UnitRef& u : units_) (tooBig.count(u->typeKey) ? oversize_ : remaining_).push_back(u);
  unitCount_ = units_.size();
  std::map<std::string, int> keys;
  for (const UnitRef& u : units_)
    typeOf_[u.get()] = keys.emplace(u->typeKey, static_cast<int>(keys.size())).first->second;
  lim_ = st.maxStages > 0 ? st.maxStages : 0;
}

double RawOptimizer::stagesOfCand(const Candidate& c, const PoolSlab& slab) const {
  if (c.stages) return *c.stages;
  // Many configurations lay the slab out identically; the stage plan depends only on the boxes
  // and on what each unit is, which its typeKey names.
  std::string key;
  key.reserve(c.pack().placements.size() * 48);
  for (const Placement& p : c.pack().placements) {
    const double v[4] = {p.x, p.y, p.w, p.h};
    key.append(reinterpret_cast<const char*>(v), sizeof v);
    key += p.rot ? '\1' : '\0';
    key += p.unit->typeKey;
    key += '\0';
  }
  auto it = stageMemo_.find(key);
  if (it == stageMemo_.end()) it = stageMemo_.emplace(std::move(key), stagesOf(slab, c.pack().placements, st_.kerf, st_.trim)).first;
  c.stages = it->second;
  return *c.stages;
}

bool RawOptimizer::better(const Candidate& c, const Candidate& best, const PoolSlab& slab) const {
  if (lim_ > 0) {
    const bool bin = stagesOfCand(best, slab) <= lim_;
    // Less area than a best within the limit loses whatever its own stage count.
    if (bin && c.packed->used < best.packed->used - EPS) return false;
    const bool cin = stagesOfCand(c, slab) <= lim_;
    if (cin != bin) return cin;
  }
  if (c.packed->used > best.packed->used + EPS) return true;
  if (c.packed->used < best.packed->used - EPS) return false;
  const double sc = stagesOfCand(c, slab), sb = stagesOfCand(best, slab);
  if (sc != sb) return sc < sb;
  return c.packed->bigFree > best.packed->bigFree + EPS;
}

std::shared_ptr<const RawOptimizer::Packed> RawOptimizer::measure(SheetPack&& pack) {
  auto m = std::make_shared<Packed>();
  for (const Placement& p : pack.placements) m->used += placedArea(p);
  for (const FreeRect& f : pack.free) m->bigFree = std::max(m->bigFree, f.w * f.h);
  m->pack = std::move(pack);
  return m;
}

void RawOptimizer::consider(const std::shared_ptr<const Packed>& packed, const PackConfig& cfg, const PoolSlab& slab,
                            std::optional<Candidate>& best) const {
  ++considered_;
  if (packed->pack.placements.empty()) return;
  Candidate c{packed, cfg, std::nullopt};
  if (!best || better(c, *best, slab)) best = std::move(c);
}

bool RawOptimizer::oneSlab() {
  if (remaining_.empty() || next_ >= pool_.size()) return false;
  const PoolSlab& slab = *pool_[next_];
  std::optional<Candidate> best;
  stageMemo_.clear();

  // The remaining list in each rule's order, made once for the whole grid.
  if (sorted_.empty()) {
    sorted_.assign(SORT_CMP.size(), remaining_);
    for (size_t r = 0; r < SORT_CMP.size(); ++r) sortUnits(sorted_[r], static_cast<SortRule>(r));
  } else if (!gone_.empty()) {
    for (std::vector<UnitRef>& v : sorted_)
      std::erase_if(v, [&](const UnitRef& u) { return gone_.count(u.get()) != 0; });
  }
  gone_.clear();
  const std::vector<std::vector<UnitRef>>& sorted = sorted_;
  std::vector<std::vector<int>> sortedTypes(SORT_CMP.size());
  auto typesOf = [&](const std::vector<UnitRef>& list) {
    std::vector<int> t(list.size());
    for (size_t i = 0; i < list.size(); ++i) t[i] = typeOf_.at(list[i].get());
    return t;
  };
  for (size_t r = 0; r < SORT_CMP.size(); ++r) sortedTypes[r] = typesOf(sorted[r]);
  auto sortedFor = [&](const PackConfig& c) -> const std::vector<UnitRef>& {
    return sorted[static_cast<size_t>(c.sort)];
  };

  // Packings repeat within one decision: on a sound slab the defect split, defect plan, hole
  // anchor and holes-first switch change nothing, and several sort rules often give one order.
  // A repeat is served from here; it is still considered like any other packing. Within one
  // decision every list keeps interchangeable units in remaining order, so the sequence of
  // their classes names the list.
  const bool defective = !slab.defects.empty();
  // On a defective slab a packing that never read its defect split or hole anchor is also the
  // packing under the setting's first value, which the grid reaches first.
  struct Stored {
    std::shared_ptr<const Packed> packed;
    PackReads reads;
  };
  std::map<std::string, Stored> packs;
  auto keyOf = [&](const std::vector<int>& types, const PackConfig& cfg, DefectSplit ds, HoleAnchor ha) {
    std::string key;
    key.reserve(8 + types.size() * sizeof(int));
    key += static_cast<char>(cfg.placement);
    key += static_cast<char>(cfg.splitRule);
    if (defective) {
      key += static_cast<char>(ds);
      key += static_cast<char>(cfg.defectPlan);
      key += static_cast<char>(ha);
      key += static_cast<char>(cfg.holesFirst);
    }
    key.append(reinterpret_cast<const char*>(types.data()), types.size() * sizeof(int));
    return key;
  };
  auto pack = [&](const std::vector<UnitRef>& list, const std::vector<int>& types, const PackConfig& cfg) {
    std::string key = keyOf(types, cfg, cfg.defectSplit, cfg.holeAnchor);
    auto it = packs.find(key);
    if (it != packs.end()) return it->second.packed;
    if (defective) {
      const HoleAnchor ha0 = HoleAnchor::center;
      const DefectSplit ds0 = DefectSplit::V;
      if (cfg.holeAnchor != ha0) {
        auto s = packs.find(keyOf(types, cfg, cfg.defectSplit, ha0));
        if (s != packs.end() && !s->second.reads.holeAnchor) return packs.emplace(std::move(key), s->second).first->second.packed;
      }
      if (cfg.defectSplit != ds0) {
        auto s = packs.find(keyOf(types, cfg, ds0, cfg.holeAnchor));
        if (s != packs.end() && !s->second.reads.defectSplit) return packs.emplace(std::move(key), s->second).first->second.packed;
      }
    }
    Stored st;
    st.packed = measure(packSheetOf(slab, list, types, cfg, nullptr, &st.reads));
    return packs.emplace(std::move(key), std::move(st)).first->second.packed;
  };

  for (const PackConfig& cfg : grid_)
    consider(pack(sortedFor(cfg), sortedTypes[static_cast<size_t>(cfg.sort)], cfg), cfg, slab, best);

  if (!defective) {
    auto byArea = remaining_;
    std::stable_sort(byArea.begin(), byArea.end(),
                     [](const UnitRef& a, const UnitRef& b) { return a->w * a->h > b->w * b->h; });
    auto byMaxSide = [&](bool hSide) {
      auto v = remaining_;
      auto key = [hSide](const Unit& u) {
        double m = -INF;
        for (const Orientation& o : u.orients) m = std::max(m, hSide ? o.h : o.w);
        return m;
      };
      std::stable_sort(v.begin(), v.end(), [&](const UnitRef& a, const UnitRef& b) {
        const double ka = key(*a), kb = key(*b);
        if (ka != kb) return ka > kb;
        return a->w * a->h > b->w * b->h;
      });
      return v;
    };
    struct StripRun {
      Strips along;
      std::vector<UnitRef> order;
    };
    const StripRun runs[] = {
        {Strips::x, byMaxSide(true)}, {Strips::x, byArea}, {Strips::y, byMaxSide(false)}, {Strips::y, byArea}};
    for (const StripRun& r : runs) {
      PackConfig cfg = grid_.front();
      cfg.splitRule = r.along == Strips::x ? SplitRule::FORCE_H : SplitRule::FORCE_V;
      cfg.strips = r.along;
      consider(measure(packStrips(slab, r.order, cfg, r.along)), cfg, slab, best);
    }
  }

  // Rescue: on a defective slab near the end of the order a small part may need to go early,
  // which no descending sort produces.
  if (best && defective && remaining_.size() <= 16) {
    // A type counts as missing when the best packing placed none of its units.
    std::set<std::string> placed;
    for (const Placement& p : best->pack().placements) placed.insert(p.unit->typeKey);
    std::vector<std::string> missing;
    for (const UnitRef& u : remaining_) {
      if (placed.count(u->typeKey)) continue;
      if (std::find(missing.begin(), missing.end(), u->typeKey) == missing.end()) missing.push_back(u->typeKey);
      if (missing.size() == 4) break;
    }
    if (!missing.empty()) {
      // The moved-up orders depend on the sort rule alone, so they are made once per rule.
      struct Order {
        std::vector<UnitRef> units;
        std::vector<int> types;
      };
      std::vector<std::vector<std::vector<Order>>> orders(SORT_CMP.size());
      for (size_t r = 0; r < SORT_CMP.size(); ++r) {
        orders[r].resize(missing.size());
        for (size_t m = 0; m < missing.size(); ++m) {
          std::vector<UnitRef> head, tail;
          for (const UnitRef& u : sorted[r]) (u->typeKey == missing[m] ? head : tail).push_back(u);
          for (size_t p = 0; p <= 2 && p <= tail.size(); ++p) {
            std::vector<UnitRef> order(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(p));
            order.insert(order.end(), head.begin(), head.end());
            order.insert(order.end(), tail.begin() + static_cast<std::ptrdiff_t>(p), tail.end());
            std::vector<int> types = typesOf(order);
            orders[r][m].push_back(Order{std::move(order), std::move(types)});
          }
        }
      }
      for (const PackConfig& cfg : grid_)
        for (const std::vector<Order>& forKey : orders[static_cast<size_t>(cfg.sort)])
          for (const Order& o : forKey) consider(pack(o.units, o.types, cfg), cfg, slab, best);
    }
  }

  if (!best) {
    ++next_;  // nothing fits this slab: it stays in stock
    return true;
  }
  layOut(*best);
  return true;
}

void RawOptimizer::layOut(const Candidate& c) {
  const PoolSlab& cur = *pool_[next_];
  size_t identical = 1;
  auto sameDefects = [](const PoolSlab& a, const PoolSlab& b) {
    if (a.defects.size() != b.defects.size()) return false;
    for (size_t i = 0; i < a.defects.size(); ++i) {
      const Defect &p = a.defects[i], &q = b.defects[i];
      if (p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h) return false;
    }
    return true;
  };
  while (next_ + identical < pool_.size()) {
    const PoolSlab& s = *pool_[next_ + identical];
    if (s.w != cur.w || s.h != cur.h || !sameDefects(s, cur)) break;
    ++identical;
  }

  std::map<std::string, size_t> perKey, left;
  for (const Placement& p : c.pack().placements) ++perKey[p.unit->typeKey];
  for (const UnitRef& u : remaining_)
    if (perKey.count(u->typeKey)) ++left[u->typeKey];
  size_t copies = SIZE_MAX;
  for (const auto& [key, n] : perKey) copies = std::min(copies, left[key] / n);
  copies = std::min({copies, identical, size_t{8}});
  if (copies < 1) copies = 1;
  if (static_cast<double>(remaining_.size()) < static_cast<double>(unitCount_) * 0.15) copies = 1;

  // Each placement takes the first remaining unit of its key; the list is closed up once at the end.
  std::vector<char> taken(remaining_.size(), 0);
  std::unordered_map<std::string_view, size_t> from;  // per key: no unit of it before here is free
  for (size_t k = 0; k < copies; ++k) {
    SlabLayout L;
    L.sheet = pool_[next_ + k];
    for (const Placement& p : c.pack().placements) {
      size_t& i = from[p.unit->typeKey];
      while (i < remaining_.size() && (taken[i] || remaining_[i]->typeKey != p.unit->typeKey)) ++i;
      if (i == remaining_.size()) break;  // cannot happen: copies are bounded by the remaining counts
      L.placements.push_back(Placement{remaining_[i], p.x, p.y, p.w, p.h, p.rot});
      taken[i] = 1;
      gone_.insert(remaining_[i].get());
    }
    for (const FreeRect& f : c.pack().free) L.free.push_back(copyRect(f));
    L.cuts = c.pack().cuts;
    L.cfg = c.cfg;
    layouts_.push_back(std::move(L));
  }
  size_t kept = 0;
  for (size_t i = 0; i < remaining_.size(); ++i)
    if (!taken[i]) remaining_[kept++] = std::move(remaining_[i]);
  remaining_.resize(kept);
  next_ += copies;
}

StepReport RawOptimizer::report() const {
  StepReport r;
  r.done = !lastDecision_;
  r.progress = unitCount_ == 0
                   ? 1.0
                   : static_cast<double>(unitCount_ - remaining_.size() - oversize_.size()) / static_cast<double>(unitCount_);
  r.sheets = static_cast<double>(layouts_.size());
  return r;
}

StepReport RawOptimizer::step(double ms) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  // The clock is read only between slab decisions; a decision once begun is finished.
  while (lastDecision_ && std::chrono::duration<double, std::milli>(clock::now() - t0).count() < ms)
    lastDecision_ = oneSlab();
  return report();
}

std::vector<FreeRect> defectiveOffcuts(const SlabLayout& L, double kerf, double trim) {
  const PoolSlab& s = *L.sheet;
  const Box box{trim, trim, s.w - 2 * trim, s.h - 2 * trim};
  std::vector<FreeRect> rects = freeAround(box, L.placements, kerf);
  auto largest = [](const std::vector<FreeRect>& v) {
    double m = 0;
    for (const FreeRect& f : v) m = std::max(m, f.w * f.h);
    return m;
  };
  for (const Defect& d : s.defects) {
    std::vector<FreeRect> out;
    for (const FreeRect& r : rects) {
      auto v = subtractDefect(r, d, DefectSplit::V, 0);
      auto h = subtractDefect(r, d, DefectSplit::H, 0);
      const auto& pick = largest(h) > largest(v) + EPS ? h : v;
      out.insert(out.end(), pick.begin(), pick.end());
    }
    rects = std::move(out);
  }
  std::vector<FreeRect> kept;
  for (const FreeRect& f : rects)
    if (f.w > EPS && f.h > EPS) kept.push_back(f);
  return kept;
}

TrialResult RawOptimizer::finalize() {
  PackConfig ecfg = layouts_.empty() ? grid_.front() : layouts_.front().cfg;
  ecfg.kerf = st_.kerf;
  ecfg.trim = st_.trim;
  TrialResult res;
  res.layouts = eliminate(layouts_, ecfg, st_.defectsFirst, lim_);
  if (!st_.raw)
    for (SlabLayout& L : res.layouts) compactSlab(L, st_.kerf, st_.trim, lim_);
  for (SlabLayout& L : res.layouts)
    if (!L.sheet->defects.empty()) L.free = defectiveOffcuts(L, st_.kerf, st_.trim);
  res.unplaced = remaining_;
  res.oversize = oversize_;
  return res;
}

std::unique_ptr<RawOptimizer> rawOptimizer(const std::vector<PieceDef>& pieceDefs,
                                           const std::vector<SheetDef>& sheetDefs, const RunSettings& st) {
  return std::make_unique<RawOptimizer>(pieceDefs, sheetDefs, st);
}

}  // namespace plankora
