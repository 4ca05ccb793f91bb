#include "optimizer/trials.hpp"

#include <algorithm>
#include <cmath>

#include "measures/metrics.hpp"
#include "sawplan/stageplan.hpp"

namespace plankora {

namespace {
bool autoDir(const RunSettings& st) { return st.cutDir.empty() || st.cutDir == "auto"; }

int userLimit(const RunSettings& st) { return st.maxStages > 0 ? st.maxStages : 0; }

double stageSum(const TrialResult& r, const RunSettings& st) {
  double sum = 0;
  for (const SlabLayout& L : r.layouts) {
    const double s = stagesOf(*L.sheet, L.placements, st.kerf, st.trim);
    sum += std::isinf(s) ? 99 : s;
  }
  return sum;
}
}  // namespace

double trialSlice(double ms, size_t trialsLeft) {
  const double share = trialsLeft > 0 ? std::floor(ms / static_cast<double>(trialsLeft)) : ms;
  return share >= 1 ? share : 1.0;
}

size_t pickBest(const std::vector<const TrialResult*>& results, const RunSettings& st) {
  struct Key {
    size_t unplaced;
    double sheets, stages, waste;
  };
  std::optional<Key> best;
  size_t bi = 0;
  for (size_t i = 0; i < results.size(); ++i) {
    const TrialResult& r = *results[i];
    const RunMetrics m = metricsOf(r.layouts, st);
    Key k{r.unplaced.size(), static_cast<double>(m.sheets), stageSum(r, st), m.wasteRatio};
    bool win = !best;
    if (best) {
      if (k.unplaced != best->unplaced)
        win = k.unplaced < best->unplaced;
      else if (k.sheets != best->sheets)
        win = k.sheets < best->sheets;
      else if (k.stages != best->stages)
        win = k.stages < best->stages;
      else
        win = k.waste < best->waste - 1e-9;
    }
    if (win) {
      best = k;
      bi = i;
    }
  }
  return bi;
}

AutoOptimizer::AutoOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
                             const RunSettings& st)
    : units_(buildUnits(pieceDefs, st)), st_(st), pool_(buildPool(sheetDefs, st)) {
  if (autoDir(st))
    dirs_ = {"auto", "length", "width"};
  else
    dirs_ = {st.cutDir};
  pockets_ = hasPocketL(pieceDefs) ? std::vector<bool>{true, false} : std::vector<bool>{true};
  userLim_ = userLimit(st);
  addSet(userLim_);
  baseCount_ = trials_.size();
}

void AutoOptimizer::addSet(int lim) {
  for (const std::string& d : dirs_)
    for (bool pk : pockets_) {
      RunSettings s = st_;
      s.cutDir = d;
      s.maxStages = lim;
      s.pocket = pk;
      s.raw = true;
      TrialRun t;
      t.d = d;
      t.lim = lim;
      t.pk = pk;
      t.o = rawOptimizer(units_, pool_, s, memo_);
      trials_.push_back(std::move(t));
    }
}

const TrialResult& AutoOptimizer::result(size_t i) {
  TrialRun& t = trials_[i];
  if (!t.f) t.f = t.o->finalize();
  return *t.f;
}

void AutoOptimizer::planExtra() {
  planned_ = true;
  if (userLim_ != 0) return;
  std::vector<const TrialResult*> base;
  for (size_t i = 0; i < baseCount_; ++i) base.push_back(&result(i));
  const TrialResult& best = *base[pickBest(base, st_)];
  double worst = 0;
  for (const SlabLayout& L : best.layouts)
    worst = std::max(worst, stagesOf(*L.sheet, L.placements, st_.kerf, st_.trim));
  if (worst > 3) addSet(3);
  if (worst > 2) addSet(2);
}

StepReport AutoOptimizer::step(double ms) {
  if (cur_ >= trials_.size()) {
    if (!planned_) planExtra();
    if (cur_ >= trials_.size()) return StepReport{true, 1, 0};
  }
  const StepReport r = trials_[cur_].o->step(trialSlice(ms, trials_.size() - cur_));
  if (r.done) {
    ++cur_;
    if (cur_ == trials_.size() && !planned_) planExtra();
  }
  StepReport out;
  out.done = cur_ >= trials_.size();
  out.sheets = r.sheets;
  if (out.done) {
    out.progress = 1;
    return out;
  }
  const double running = r.done ? 0 : r.progress;
  if (!planned_) {
    const double frac = std::min(1.0, (static_cast<double>(cur_) + running) / static_cast<double>(baseCount_));
    out.progress = frac * (userLim_ == 0 ? 0.5 : 1.0);
  } else {
    const size_t added = trials_.size() - baseCount_;
    const size_t finishedAdded = cur_ > baseCount_ ? cur_ - baseCount_ : 0;
    const double frac = added == 0 ? 1.0
                                   : std::min(1.0, (static_cast<double>(finishedAdded) + running) /
                                                       static_cast<double>(added));
    out.progress = 0.5 + 0.5 * frac;
  }
  return out;
}

TrialResult AutoOptimizer::finalize() {
  std::vector<const TrialResult*> all;
  for (size_t i = 0; i < trials_.size(); ++i) all.push_back(&result(i));
  TrialResult win = *all[pickBest(all, st_)];
  // Only the winner is compacted, under the user's limit rather than its trial's own.
  compactAll(win.layouts, st_.kerf, st_.trim, userLim_);
  return win;
}

std::unique_ptr<AutoOptimizer> autoOptimizer(const std::vector<PieceDef>& pieceDefs,
                                             const std::vector<SheetDef>& sheetDefs, const RunSettings& st) {
  return std::make_unique<AutoOptimizer>(pieceDefs, sheetDefs, st);
}

std::unique_ptr<Optimizer> createOptimizer(const std::vector<PieceDef>& pieceDefs,
                                           const std::vector<SheetDef>& sheetDefs, const RunSettings& st) {
  if (autoDir(st) || hasPocketL(pieceDefs)) return autoOptimizer(pieceDefs, sheetDefs, st);
  return rawOptimizer(pieceDefs, sheetDefs, st);
}

}  // namespace plankora
