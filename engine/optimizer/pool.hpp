#pragma once
// The slab pool: one record per physical slab, in the order the optimizer consumes them.
#include <memory>
#include <vector>

#include "units/types.hpp"

namespace plankora {

// Expands the run's slab types into physical slabs and sorts them into consumption order:
// defective slabs first (unless defectsFirst is exactly false), then cheap/small slabs first
// with remnantsFirst, else large slabs first.
std::vector<SlabRef> buildPool(const std::vector<SheetDef>& sheetDefs, const RunSettings& st);

}  // namespace plankora
