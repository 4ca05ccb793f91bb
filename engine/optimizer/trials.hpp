#pragma once
// Whole-order trials: the order laid out once per first cut direction (and with and without the
// extended L-notch pocket), plus stage-limited sets when the best result needs many stages.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "optimizer/optimizer.hpp"
#include "units/units.hpp"

namespace plankora {

// What pickBest weighs of a finalised trial, with the most stages of one of its slabs.
struct TrialScore {
  size_t unplaced;
  double sheets, stages, waste, worst;
};
TrialScore scoreOf(const TrialResult& r, const RunSettings& st);

struct TrialRun {
  std::string d;  // "auto", "length" or "width"
  int lim = 0;    // 0: no limit
  bool pk = true;
  std::unique_ptr<RawOptimizer> o;
  std::optional<TrialResult> f;  // kept once finalised
  std::optional<TrialScore> score;  // of f, once asked
};

// The running trial's share of a step's budget: `ms` over the trials still to run (the running
// one included), rounded down, never below 1 ms so that every step moves.
double trialSlice(double ms, size_t trialsLeft);

// Index of the best finalised trial: fewest unplaced, then slabs, then stage sum, then waste.
size_t pickBest(const std::vector<const TrialResult*>& results, const RunSettings& st);
size_t pickBest(const std::vector<const TrialScore*>& scores);

class AutoOptimizer : public Optimizer {
 public:
  AutoOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
                const RunSettings& st);
  StepReport step(double ms) override;
  TrialResult finalize() override;

  const std::vector<TrialRun>& trials() const { return trials_; }

 private:
  void addSet(int lim);
  void planExtra();
  const TrialResult& result(size_t i);
  const TrialScore& score(size_t i);  // of result(i), worked out once

  // Built once: the trials differ only in settings the units do not read (cut direction,
  // stage limit, pocket), so they share one set.
  std::vector<UnitRef> units_;
  std::shared_ptr<PackMemo> memo_ = packMemo();  // the packings the trials share
  RunSettings st_;
  // Built once as well: of the settings the pool reads only what every trial keeps as given.
  std::vector<SlabRef> pool_;
  std::vector<std::string> dirs_;
  std::vector<bool> pockets_;
  std::vector<TrialRun> trials_;
  size_t cur_ = 0;
  size_t baseCount_ = 0;
  bool planned_ = false;
  int userLim_ = 0;
};

std::unique_ptr<AutoOptimizer> autoOptimizer(const std::vector<PieceDef>& pieceDefs,
                                             const std::vector<SheetDef>& sheetDefs, const RunSettings& st);

// The engine's entry: whole-order trials, or a single slab-by-slab optimizer for a fixed cut
// direction without notched L parts.
std::unique_ptr<Optimizer> createOptimizer(const std::vector<PieceDef>& pieceDefs,
                                           const std::vector<SheetDef>& sheetDefs, const RunSettings& st);

}  // namespace plankora
