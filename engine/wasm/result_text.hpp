#pragma once
// A run's result written straight to JSON text, byte for byte what the boundary's records give
// through nlohmann::json, without building the document first (a large result's document takes
// many times the memory of its text).
#include <string>
#include <vector>

#include "units/types.hpp"

namespace plankora {

// Append the text of the list to `out`.
void appendUnits(std::string& out, const std::vector<UnitRef>& units);
void appendLayouts(std::string& out, const std::vector<SlabLayout>& layouts);
// A run's figures, as toJson(RunMetrics) dumps them.
void appendMetrics(std::string& out, const RunMetrics& m);
// {"layouts", "oversize", "unplaced"}, as toJson(TrialResult) dumps.
std::string trialText(const TrialResult& r);

}  // namespace plankora
