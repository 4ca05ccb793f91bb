#pragma once
// The engine's JSON boundary, shared by the wasm module and the native runner: records cross as
// JSON text in the field names of the page, Infinity as null, failures as {"error": "..."}.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "units/types.hpp"
#include "wasm/units_json.hpp"

namespace plankora {

// Calls the engine function `name` with the JSON array `argsJson` of its arguments.
// Always returns JSON text; a failure comes back as {"error": "..."}.
std::string callJson(const std::string& name, const std::string& argsJson);

// Readers of the records the page hands in (loosely typed values read as the page reads them).
// They throw std::invalid_argument on a value of the wrong kind (say, an object where a list belongs).
// Part rows, settings and units are read by wasm/units_json.hpp.
std::vector<SheetDef> readSheets(const nlohmann::json& v);
PoolSlab readSlab(const nlohmann::json& v);
Placement readPlacement(const nlohmann::json& v);
SlabLayout readLayout(const nlohmann::json& v);
std::vector<SlabLayout> readLayouts(const nlohmann::json& v);
PackConfig readConfig(const nlohmann::json& v, const PackConfig& base = PackConfig{});

// Writers, in the page's record shapes.
nlohmann::json toJson(const PoolSlab& s);
nlohmann::json toJson(const Placement& p);
nlohmann::json toJson(const FreeRect& f);
nlohmann::json toJson(const CutSegment& c);
nlohmann::json toJson(const PackConfig& c);
nlohmann::json toJson(const SlabLayout& L);
nlohmann::json toJson(const TrialResult& r);
nlohmann::json toJson(const StepReport& r);
nlohmann::json toJson(const SawPlan& p);
nlohmann::json toJson(const RunMetrics& m);
nlohmann::json toJson(const NotchGeom& g);
nlohmann::json toJson(const CutSegmentTotals& t);

class Optimizer;

// An optimizer behind the JSON boundary: made from the page's JSON texts; step and finalize
// answer JSON text. A failure to make it, or inside it, answers {"error": "..."} from then on.
class JsonOptimizer {
 public:
  JsonOptimizer(const std::string& piecesJson, const std::string& sheetsJson, const std::string& settingsJson);
  // Texts as literals are texts, not values (both kinds would take them).
  JsonOptimizer(const char* piecesJson, const char* sheetsJson, const char* settingsJson)
      : JsonOptimizer(std::string(piecesJson), std::string(sheetsJson), std::string(settingsJson)) {}
  // The same from values already read.
  JsonOptimizer(const nlohmann::json& pieces, const nlohmann::json& sheets, const nlohmann::json& settings);
  // The same with the part rows read from a text's events (they are checked here).
  JsonOptimizer(PartRowsReader& pieces, const nlohmann::json& sheets, const nlohmann::json& settings);
  ~JsonOptimizer();
  JsonOptimizer(const JsonOptimizer&) = delete;
  JsonOptimizer& operator=(const JsonOptimizer&) = delete;

  std::string step(double ms);
  // The step's report as a record; nothing when it fails, error() then says why.
  std::optional<StepReport> stepRecord(double ms);
  std::string finalize();
  // The same result as the record itself; nothing when it fails, error() then says why.
  std::optional<TrialResult> finalizeRecord();
  // Finalises and answers the run's report {layouts, unplaced, oversize, st, m, issues}, as
  // runReport gives it for finalize()'s text, without writing the result out and reading it back.
  std::string report(const std::string& settingsJson);
  std::string reportOf(const nlohmann::json& settings);  // the same from settings already read
  const std::string& error() const { return error_; }

 private:
  void start(std::vector<PieceDef> pieces, std::vector<SheetDef> sheets, const nlohmann::json& settings);
  std::unique_ptr<Optimizer> opt_;
  std::string error_;
  bool finalized_ = false;
};

// Runs a job {"pieces", "sheets", "settings"} to the end in steps of `stepMs` and answers
// {layouts, unplaced, oversize, st, m, issues}, or {"error": "..."}.
std::string runJob(const std::string& jobJson, double stepMs);

}  // namespace plankora
