/*
 * Turns each enabled slab type into one record per physical slab, giving each slab the defects
 * numbered for it, then stable-sorts the pool into the order slabs are used. Defective slabs can
 * go first. With remnantsFirst, cheaper and then smaller slabs come next; otherwise larger slabs
 * do.
 */
#include "optimizer/pool.hpp"

#include <algorithm>
#include <map>

namespace plankora {

std::vector<SlabRef> buildPool(const std::vector<SheetDef>& sheetDefs, const RunSettings& st) {
  std::vector<SlabRef> pool;
  for (const SheetDef& t : sheetDefs) {
    if (!t.enabled) continue;
    long long count = static_cast<long long>(t.qty);
    // A quantity below one still gives one slab.
    if (count < 1) count = 1;
    // Defects grouped by slab number; anything unreadable or below 1 lies on slab 1.
    std::map<long long, std::vector<Defect>> bySlab;
    for (const SheetDefect& d : t.defects) {
      long long n = d.slabNo;
      if (n < 1) n = 1;
      bySlab[n].push_back(Defect{d.x, d.y, d.w, d.h});
    }
    for (long long n = 1; n <= count; ++n) {
      auto s = std::make_shared<PoolSlab>();
      s->id = t.id + "#" + std::to_string(n);
      s->typeId = t.id;
      s->no = static_cast<int>(n);
      s->label = t.label;
      s->w = t.w;
      s->h = t.h;
      s->cost = t.cost;
      auto it = bySlab.find(n);
      if (it != bySlab.end()) s->defects = it->second;
      pool.push_back(std::move(s));
    }
  }

  const bool defFirst = st.defectsFirst;
  const bool remFirst = st.remnantsFirst;
  // A slab without a positive cost is weighed by its area in millions, so a 2000 by 1000 slab
  // counts as 2.
  auto effCost = [](const PoolSlab& s) { return s.cost > 0 ? s.cost : s.w * s.h / 1e6; };
  std::stable_sort(pool.begin(), pool.end(), [&](const SlabRef& a, const SlabRef& b) {
    if (defFirst) {
      bool da = !a->defects.empty(), db = !b->defects.empty();
      if (da != db) return da;
    }
    const double areaA = a->w * a->h, areaB = b->w * b->h;
    if (remFirst) {
      const double ca = effCost(*a), cb = effCost(*b);
      if (ca != cb) return ca < cb;
      if (areaA != areaB) return areaA < areaB;
    } else {
      if (areaA != areaB) return areaA > areaB;
    }
    // On a tie the lower slab number goes first.
    return a->no < b->no;
  });
  return pool;
}

}  // namespace plankora
