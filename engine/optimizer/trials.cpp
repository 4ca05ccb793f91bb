/*
 * Lays out the whole order as a series of trials, one raw optimizer for each cut direction and
 * pocket setting, all sharing one set of units, one slab pool and one packing memo. step runs the
 * trials one at a time, giving the current trial a share of the step's budget. Each finished trial
 * is finalised at once and its optimizer released. Once the base set is done and no user stage
 * limit is set, planExtra looks at the best base trial's worst slab and may add sets limited to 3
 * and 2 stages. finalize scores every trial, picks the best, and compacts its slabs.
 */
#include "optimizer/trials.hpp"

#include <algorithm>
#include <cmath>

#include "measures/metrics.hpp"
#include "sawplan/stageplan.hpp"

namespace plankora {

namespace {
// An empty or "auto" direction means all three directions are tried.
bool autoDir(const RunSettings& st) { return st.cutDir.empty() || st.cutDir == "auto"; }

// A zero or negative maxStages is treated as no limit, 0.
int userLimit(const RunSettings& st) { return st.maxStages > 0 ? st.maxStages : 0; }
}  // namespace

double trialSlice(double ms, size_t trialsLeft) {
  // For example, 100 ms with 3 trials left gives floor(33.3) = 33 ms; with no trials left the
  // whole budget is given.
  const double share = trialsLeft > 0 ? std::floor(ms / static_cast<double>(trialsLeft)) : ms;
  // For example, 0.5 ms with one trial left floors to 0 and is raised to 1.
  return share >= 1 ? share : 1.0;
}

TrialScore scoreOf(const TrialResult& r, const RunSettings& st) {
  const RunMetrics m = metricsOf(r.layouts, st);
  TrialScore s{r.unplaced.size(), static_cast<double>(m.sheets), 0, m.wasteRatio, 0};
  for (const SlabLayout& L : r.layouts) {
    const double n = stagesOf(*L.sheet, L.placements, st.kerf, st.trim);
    // A slab with no stage plan adds 99 to the sum, but worst keeps the infinity, so planExtra
    // adds both limited sets for such a trial.
    s.stages += std::isinf(n) ? 99 : n;
    s.worst = std::max(s.worst, n);
  }
  return s;
}

size_t pickBest(const std::vector<const TrialScore*>& scores) {
  const TrialScore* best = nullptr;
  size_t bi = 0;
  for (size_t i = 0; i < scores.size(); ++i) {
    const TrialScore& k = *scores[i];
    // The first score wins by default; a later one must be strictly better, and on waste better by
    // more than 1e-9, so ties keep the earlier index. An empty list returns 0.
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
      best = &k;
      bi = i;
    }
  }
  return bi;
}

size_t pickBest(const std::vector<const TrialResult*>& results, const RunSettings& st) {
  std::vector<TrialScore> scores;
  scores.reserve(results.size());
  for (const TrialResult* r : results) scores.push_back(scoreOf(*r, st));
  std::vector<const TrialScore*> at;
  // The reserve above stops scores from reallocating, so these pointers stay valid.
  for (const TrialScore& s : scores) at.push_back(&s);
  return pickBest(at);
}

AutoOptimizer::AutoOptimizer(const std::vector<PieceDef>& pieceDefs, const std::vector<SheetDef>& sheetDefs,
                             const RunSettings& st)
    : units_(buildUnits(pieceDefs, st)), st_(st), pool_(buildPool(sheetDefs, st)) {
  if (autoDir(st))
    dirs_ = {"auto", "length", "width"};
  else
    dirs_ = {st.cutDir};
  // The trial without the pocket is added only when the order has notched L parts.
  pockets_ = hasPocketL(pieceDefs) ? std::vector<bool>{true, false} : std::vector<bool>{true};
  userLim_ = userLimit(st);
  addSet(userLim_);
  // Trials from this index on are the extra stage-limited sets.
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

const TrialScore& AutoOptimizer::score(size_t i) {
  // The base trials are weighed when the extra sets are planned and again among all at the end.
  TrialRun& t = trials_[i];
  if (!t.score) t.score = scoreOf(result(i), st_);
  return *t.score;
}

void AutoOptimizer::planExtra() {
  planned_ = true;
  // A user stage limit disables the extra sets.
  if (userLim_ != 0) return;
  std::vector<const TrialScore*> base;
  for (size_t i = 0; i < baseCount_; ++i) base.push_back(&score(i));
  // For example, a worst of 4 stages adds both the 3-stage and 2-stage sets, while a worst of 3
  // adds only the 2-stage set.
  const double worst = base[pickBest(base)]->worst;
  if (worst > 3) addSet(3);
  if (worst > 2) addSet(2);
}

StepReport AutoOptimizer::step(double ms) {
  if (cur_ >= trials_.size()) {
    if (!planned_) planExtra();
    // No extra sets were added, so the run is complete.
    if (cur_ >= trials_.size()) return StepReport{true, 1, 0};
  }
  const StepReport r = trials_[cur_].o->step(trialSlice(ms, trials_.size() - cur_));
  if (r.done) {
    // A finished trial is read out now and let go, so its working lists go back to the heap for
    // the next trial instead of being held, with every other trial's, until the run ends.
    result(cur_);
    trials_[cur_].o.reset();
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
    // Without a user limit, the base trials fill progress from 0 to 0.5. For example, 6 base
    // trials, with 3 done and the fourth half run, give 3.5 / 6 × 0.5 ≈ 0.29.
    const double frac = std::min(1.0, (static_cast<double>(cur_) + running) / static_cast<double>(baseCount_));
    out.progress = frac * (userLim_ == 0 ? 0.5 : 1.0);
  } else {
    const size_t added = trials_.size() - baseCount_;
    // The extra trials fill progress from 0.5 to 1, counted only over those past baseCount_.
    const size_t finishedAdded = cur_ > baseCount_ ? cur_ - baseCount_ : 0;
    const double frac = added == 0 ? 1.0
                                   : std::min(1.0, (static_cast<double>(finishedAdded) + running) /
                                                       static_cast<double>(added));
    out.progress = 0.5 + 0.5 * frac;
  }
  return out;
}

TrialResult AutoOptimizer::finalize() {
  std::vector<const TrialScore*> all;
  for (size_t i = 0; i < trials_.size(); ++i) all.push_back(&score(i));
  // Finalised results are cached, so trials that already finished are not finalised again.
  TrialResult win = result(pickBest(all));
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
  // Only a fixed direction with no notched L parts skips the trials.
  if (autoDir(st) || hasPocketL(pieceDefs)) return autoOptimizer(pieceDefs, sheetDefs, st);
  return rawOptimizer(pieceDefs, sheetDefs, st);
}

}  // namespace plankora
