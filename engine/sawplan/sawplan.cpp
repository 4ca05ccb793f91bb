#include "sawplan/sawplan.hpp"

#include <cstdint>
#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "units/tolerances.hpp"

namespace plankora {

namespace {

double finiteOr0(double v) { return std::isfinite(v) ? v : 0; }

template <class B>
double startOf(const B& r, char d) { return d == 'V' ? r.x : r.y; }
template <class B>
double endOf(const B& r, char d) { return d == 'V' ? r.x + r.w : r.y + r.h; }
double extentOf(const Box& r, char d) { return d == 'V' ? r.w : r.h; }
char otherOf(char d) { return d == 'V' ? 'H' : 'V'; }

Region slice(const Region& R, char d, double a, double b) {
  return d == 'V' ? Region{a, R.y, b - a, R.h} : Region{R.x, a, R.w, b - a};
}

// Shorter and longer side with two decimals, and which way the piece lies: equal signatures
// mean interchangeable pieces.
std::string sizeSignature(double w, double h) {
  auto fixed2 = [](double v) {
    const double r = roundHalfUp(v * 100);
    const bool neg = r < 0;
    const long long a = toLongLong(std::abs(r));
    std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") + std::to_string(a % 100);
    return neg ? "-" + s : s;
  };
  return fixed2(std::min(w, h)) + "x" + fixed2(std::max(w, h)) + (w >= h ? "w" : "h");
}

struct SawChoice;
using ChoiceRef = std::shared_ptr<const SawChoice>;

struct SawKid {
  Region R;
  std::vector<std::size_t> P;
  ChoiceRef r;
};

enum class PlanKind { none, cut, grid, notch };

struct SawChoice {
  double cost = INF;
  double rank = 9;
  PlanKind kind = PlanKind::none;
  char d = 0;                    // cut and grid
  double c = 0;                  // cut
  std::vector<double> cs;        // grid: row lines
  std::vector<double> common;    // grid: common lines
  NotchCorner N;                 // notch
  NotchSplit np;                 // notch
  std::vector<SawKid> kids;      // cut: before, after; grid: cells strip by strip; notch: arm, pocket, column
};

const ChoiceRef& impossible() {
  static const ChoiceRef r = std::make_shared<const SawChoice>();
  return r;
}
const ChoiceRef& nothingToCut() {
  static const ChoiceRef r = [] {
    auto c = std::make_shared<SawChoice>();
    c->cost = 0;
    c->rank = 0;
    return ChoiceRef(c);
  }();
  return r;
}

class Search {
 public:
  Search(std::vector<PlanPiece>& ps, const std::vector<NotchCorner>& notches, double k, char longDir)
      : ps_(ps), notches_(notches), k_(k), longDir_(longDir) {
    std::map<std::string, int> ids;
    for (const PlanPiece& q : ps_) sigId_.push_back(ids.emplace(q.sz, static_cast<int>(ids.size())).first->second);
  }

  double work() const { return work_; }

  std::vector<double> candidates(const Region& R, const std::vector<std::size_t>& P, char d) {
    work_ += 2.0 * static_cast<double>(P.size());
    const double s = startOf(R, d), e = endOf(R, d);
    std::vector<double> kept;
    kept.reserve(2 * P.size());
    auto consider = [&](double c) {
      if (!std::isfinite(c) || c <= s + EPS || c + k_ >= e - EPS) return;
      for (std::size_t i : P) {
        const PlanPiece& q = ps_[i];
        if (endOf(q, d) > c + EPS && startOf(q, d) < c + k_ - EPS) return;
      }
      if (d == 'V')
        for (const NotchCorner& N : notches_)
          if (std::abs(c - N.xN) < EPS && R.y < N.yN - EPS && R.y + R.h > N.top + EPS) return;
      for (double q : kept)
        if (std::abs(q - c) <= EPS) return;
      kept.push_back(c);
    };
    for (std::size_t i : P) {
      consider(endOf(ps_[i], d));
      consider(startOf(ps_[i], d) - k_);
    }
    // Kept lines are finite and more than EPS apart, so no two compare equal: a plain sort
    // orders them as a stable one would, without its buffer.
    std::sort(kept.begin(), kept.end());
    return kept;
  }

  ChoiceRef solve(const Region& R, const std::vector<std::size_t>& P) {
    const Key key = keyOf(R);
    if (auto it = memo_.find(key); it != memo_.end()) return it->second;
    if (work_ > SAW_BUDGET) return impossible();
    if (P.empty()) return memo_[key] = nothingToCut();
    // The parts of a cut take only the pieces inside them, so a piece reaching out of its region
    // (a part on the slab's trim band) fits no option; only alone may it fill its region.
    const bool inside = std::all_of(P.begin(), P.end(), [&](std::size_t i) { return within(ps_[i], R); });
    if (!inside) return memo_[key] = P.size() == 1 ? nothingToCut() : impossible();

    auto best = std::make_shared<SawChoice>();
    auto beats = [&](double cost, double rank) {
      return best->cost - cost > SAW_COST_EPS ||
             (std::abs(best->cost - cost) <= SAW_COST_EPS && rank < best->rank);
    };
    auto offer = [&](SawChoice&& opt) {
      if (beats(opt.cost, opt.rank)) *best = std::move(opt);
    };

    for (char d : {'V', 'H'}) {
      const std::vector<double> cands = candidates(R, P, d);
      for (double c : cands) {
        const Region before = slice(R, d, startOf(R, d), c);
        const Region after = slice(R, d, c + k_, endOf(R, d));
        std::vector<std::size_t> pb, pa;
        pb.reserve(P.size());
        pa.reserve(P.size());
        if (!split2(P, d, c, pb, pa)) continue;
        ChoiceRef rb = solve(before, pb), ra = solve(after, pa);
        const double cost = (d == 'V' ? R.h : R.w) + SAW_PEN + rb->cost + ra->cost;
        const double rank = pb.empty() || pa.empty() ? 1 : (sameSizes(pb, pa) ? 2 : 0);
        if (!beats(cost, rank)) continue;
        SawChoice opt;
        opt.kind = PlanKind::cut;
        opt.d = d;
        opt.c = c;
        opt.cost = cost;
        opt.rank = rank;
        opt.kids.reserve(2);  // moved in: a braced list would copy the piece lists
        opt.kids.push_back(SawKid{before, std::move(pb), rb});
        opt.kids.push_back(SawKid{after, std::move(pa), ra});
        offer(std::move(opt));
      }
      if (!cands.empty()) grid(R, P, d, cands, offer);
    }

    for (const NotchCorner& N : notches_) {
      for (NotchSplit& np : notchParts(R, ps_, P, N, k_)) {
        SawChoice opt;
        opt.kind = PlanKind::notch;
        opt.rank = 0;
        opt.N = N;
        opt.cost = (np.hx1 - np.hx0 + SAW_PEN) + (np.vy1 - N.yN + SAW_PEN);
        for (NotchPart& part : np.parts) {
          ChoiceRef r = solve(part.R, part.P);
          opt.cost += r->cost;
          opt.kids.push_back(SawKid{part.R, part.P, r});
        }
        opt.np = std::move(np);
        offer(std::move(opt));
      }
    }

    if (std::isinf(best->cost) && P.size() == 1 && work_ <= SAW_BUDGET) {
      // The piece fills its region.
      best->cost = 0;
      best->rank = 0;
    }
    return memo_[key] = best;
  }

 private:
  // The memo is only ever looked up, never walked, so a hash map decides no order.
  using Key = std::array<long long, 4>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      // 64-bit FNV-1a in both builds; wasm's size_t is 32 bits wide.
      std::uint64_t h = 1469598103934665603ull;
      for (long long v : k) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  static Key keyOf(const Region& R) {
    const double f = powerOfTen(SAW_KEY_DECIMALS);
    auto r3 = [f](double v) { return toLongLong(roundHalfUp(v * f)); };
    return {r3(R.x), r3(R.y), r3(R.w), r3(R.h)};
  }

  // Shares the pieces of R between the parts before and after a cut at c; false when some piece
  // lies in neither. The pieces lie within R, so only the cut's axis decides.
  bool split2(const std::vector<std::size_t>& P, char d, double c, std::vector<std::size_t>& pa,
              std::vector<std::size_t>& pb) const {
    for (std::size_t i : P) {
      const bool inA = endOf(ps_[i], d) <= c + EPS, inB = startOf(ps_[i], d) >= c + k_ - EPS;
      if (inA) pa.push_back(i);
      if (inB) pb.push_back(i);
      if (!inA && !inB) return false;
    }
    return true;
  }

  // Equal pieces: the same sorted list of size signatures (compared by their ids).
  bool sameSizes(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) const {
    if (a.size() != b.size()) return false;
    auto sig = [&](const std::vector<std::size_t>& P) {
      std::vector<int> s;
      s.reserve(P.size());
      for (std::size_t i : P) s.push_back(sigId_[i]);
      std::stable_sort(s.begin(), s.end());
      return s;
    };
    return sig(a) == sig(b);
  }

  template <class Offer>
  void grid(const Region& R, const std::vector<std::size_t>& P, char d,
            const std::vector<double>& cs, Offer& offer) {
    const char od = otherOf(d);
    std::vector<double> bounds{startOf(R, d)};
    for (double c : cs) {
      bounds.push_back(c);
      bounds.push_back(c + k_);
    }
    bounds.push_back(endOf(R, d));

    std::vector<Region> strips;
    std::vector<std::vector<std::size_t>> stripPs;
    strips.reserve(cs.size() + 1);
    stripPs.reserve(cs.size() + 1);
    std::vector<char> held(P.size(), 0);
    for (std::size_t s = 0; s + 1 < bounds.size(); s += 2) {
      strips.push_back(slice(R, d, bounds[s], bounds[s + 1]));
      stripPs.emplace_back();
      for (std::size_t q = 0; q < P.size(); ++q)
        if (within(ps_[P[q]], strips.back())) {
          stripPs.back().push_back(P[q]);
          held[q] = 1;
        }
      if (stripPs.back().empty()) return;
    }
    if (std::any_of(held.begin(), held.end(), [](char h) { return !h; })) return;

    // Lines lying at a piece edge in every row cross all the rows at once.
    std::vector<double> common = candidates(R, P, od);
    for (std::size_t s = 0; s < strips.size(); ++s) {
      const std::vector<double> own = candidates(strips[s], stripPs[s], od);
      std::vector<double> keep;
      for (double c : common)
        if (std::any_of(own.begin(), own.end(), [&](double o) { return std::abs(o - c) <= EPS; }))
          keep.push_back(c);
      common = std::move(keep);
    }
    if (common.empty()) return;

    SawChoice opt;
    opt.kind = PlanKind::grid;
    opt.d = d;
    opt.cs = cs;
    opt.common = common;
    opt.cost = static_cast<double>(cs.size()) * ((d == 'V' ? R.h : R.w) + SAW_PEN) +
               static_cast<double>(common.size()) * ((d == 'V' ? R.w : R.h) + SAW_PEN);
    opt.rank = d == longDir_ ? 0 : 0.5;
    std::vector<double> cb{startOf(R, od)};
    for (double c : common) {
      cb.push_back(c);
      cb.push_back(c + k_);
    }
    cb.push_back(endOf(R, od));
    for (std::size_t s = 0; s < strips.size(); ++s) {
      std::vector<char> inCell(stripPs[s].size(), 0);
      for (std::size_t b = 0; b + 1 < cb.size(); b += 2) {
        const Region cell = slice(strips[s], od, cb[b], cb[b + 1]);
        std::vector<std::size_t> cp;
        for (std::size_t q = 0; q < stripPs[s].size(); ++q)
          if (within(ps_[stripPs[s][q]], cell)) {
            cp.push_back(stripPs[s][q]);
            inCell[q] = 1;
          }
        opt.kids.push_back(SawKid{cell, std::move(cp), nullptr});
      }
      if (std::any_of(inCell.begin(), inCell.end(), [](char h) { return !h; })) return;
    }
    for (SawKid& cell : opt.kids) {
      cell.r = solve(cell.R, cell.P);
      opt.cost += cell.r->cost;
    }
    offer(std::move(opt));
  }

  std::vector<PlanPiece>& ps_;
  const std::vector<NotchCorner>& notches_;
  double k_;
  char longDir_;
  std::vector<int> sigId_;
  double work_ = 0;
  std::unordered_map<Key, ChoiceRef, KeyHash> memo_;
};

class Emitter {
 public:
  Emitter(const std::vector<PlanPiece>& ps, double k, std::vector<PlanCut>& cuts,
          std::vector<PartMove>& moves)
      : ps_(ps), k_(k), cuts_(cuts), moves_(moves) {}

  void walk(const Region& R, const std::vector<std::size_t>& P, const SawChoice& ch) {
    switch (ch.kind) {
      case PlanKind::none:
        return;
      case PlanKind::cut:
        chain(R, P, ch);
        return;
      case PlanKind::grid: {
        for (double c : ch.cs) line(R, P, ch.d, c);
        for (double c : ch.common) line(R, P, otherOf(ch.d), c);
        for (const SawKid& cell : ch.kids) walk(cell.R, cell.P, *cell.r);
        return;
      }
      case PlanKind::notch:
        push(true, ch.N.xN, ch.N.yN, ch.np.vy1);
        push(false, ch.np.yc, ch.np.hx0, ch.np.hx1);
        for (const SawKid& part : ch.kids) walk(part.R, part.P, *part.r);
        return;
    }
  }

 private:
  // A single cut with the unbroken run of single cuts in the same direction beneath it: the
  // lines go together, top to bottom or left to right, then the parts between them.
  void chain(const Region& R, const std::vector<std::size_t>& P, const SawChoice& top) {
    const char d = top.d;
    std::vector<double> lines;
    std::vector<const SawKid*> parts;
    flatten(top, d, lines, parts);
    std::stable_sort(lines.begin(), lines.end());
    for (double c : lines) line(R, P, d, c);

    const bool rightFirst = d == 'V' && !parts.empty() && !parts.back()->P.empty();
    if (rightFirst) walk(parts.back()->R, parts.back()->P, *parts.back()->r);
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!(rightFirst && i + 1 == parts.size())) walk(parts[i]->R, parts[i]->P, *parts[i]->r);

    // Pull the parts that hold pieces to the start of the chain; the waste gathers at its end.
    double cursor = startOf(R, d);
    for (const SawKid* part : parts) {
      if (part->P.empty()) continue;
      const double shift = cursor - startOf(part->R, d);
      if (std::abs(shift) > EPS)
        moves_.push_back(PartMove{part->R, d == 'V' ? shift : 0, d == 'V' ? 0 : shift});
      cursor += extentOf(part->R, d) + k_;
    }
  }

  void flatten(const SawChoice& ch, char d, std::vector<double>& lines,
               std::vector<const SawKid*>& parts) const {
    lines.push_back(ch.c);
    for (const SawKid& kid : ch.kids) {
      if (kid.r->kind == PlanKind::cut && kid.r->d == d)
        flatten(*kid.r, d, lines, parts);
      else
        parts.push_back(&kid);
    }
  }

  // A line spanning the whole region being cut, written at the edge of the piece it runs along.
  void line(const Region& R, const std::vector<std::size_t>& P, char d, double c) {
    bool after = std::any_of(P.begin(), P.end(),
                             [&](std::size_t i) { return std::abs(endOf(ps_[i], d) - c) <= EPS; });
    const double at = after ? c : c + k_;
    if (d == 'V')
      push(true, at, R.y, R.y + R.h);
    else
      push(false, at, R.x, R.x + R.w);
  }

  void push(bool v, double at, double a, double b) {
    cuts_.push_back(PlanCut{0, 2, v, roundTo(at, PLAN_DECIMALS), roundTo(a, PLAN_DECIMALS),
                            roundTo(b, PLAN_DECIMALS)});
  }

  const std::vector<PlanPiece>& ps_;
  double k_;
  std::vector<PlanCut>& cuts_;
  std::vector<PartMove>& moves_;
};

const PoolSlab& sheetOf(const SlabLayout& L) {
  if (!L.sheet) throw std::invalid_argument("layout without a slab");
  return *L.sheet;
}

}  // namespace

std::optional<SawOrder> sawOrder(const PoolSlab& sheet, const std::vector<Placement>& placements,
                                 double kerf, double trim) {
  const double k = std::max(0.0, finiteOr0(kerf)), t = std::max(0.0, finiteOr0(trim));
  const double w = sheet.w, h = sheet.h;
  if (!plannable(sheet, placements, t)) return std::nullopt;
  PlanRects pr = planRects(placements);
  for (PlanPiece& q : pr.ps) q.sz = sizeSignature(q.w, q.h);

  const Region box{t, t, w - 2 * t, h - 2 * t};
  std::vector<std::size_t> all(pr.ps.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

  Search search(pr.ps, pr.notches, k, box.w >= box.h ? 'H' : 'V');
  const ChoiceRef root = search.solve(box, all);
  if (std::isinf(root->cost) || search.work() > SAW_BUDGET) return std::nullopt;

  SawOrder out;
  if (t > EPS) {
    out.cuts.push_back(PlanCut{0, 0, false, t, 0, w});
    out.cuts.push_back(PlanCut{0, 0, false, h - t, 0, w});
    out.cuts.push_back(PlanCut{0, 0, true, t, t, h - t});
    out.cuts.push_back(PlanCut{0, 0, true, w - t, t, h - t});
  }
  Emitter(pr.ps, k, out.cuts, out.moves).walk(box, all, *root);

  // Stage 1 is the leading run of cuts from edge to edge of the trimmed box.
  for (PlanCut& c : out.cuts) {
    if (c.stage == 0) continue;
    const bool through = c.v ? c.a <= box.y + EPS && c.b >= box.y + box.h - EPS
                             : c.a <= box.x + EPS && c.b >= box.x + box.w - EPS;
    if (!through) break;
    c.stage = 1;
  }
  for (std::size_t i = 0; i < out.cuts.size(); ++i) out.cuts[i].no = static_cast<int>(i + 1);
#ifndef NDEBUG
  for (const PlanCut& c : out.cuts)
    assert(c.a <= c.b + EPS && c.at >= -EPS && c.at <= (c.v ? w : h) + EPS && c.a >= -EPS &&
           c.b <= (c.v ? h : w) + EPS);
  for (const PartMove& m : out.moves) assert(within(m.R, box));
#endif
  return out;
}

std::optional<SawOrder> sawOrder(const SlabLayout& L, double kerf, double trim) {
  return sawOrder(sheetOf(L), L.placements, kerf, trim);
}

SawPlan cutPlan(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                double trim) {
  SawPlan plan = stagePlan(sheet, placements, kerf, trim);
  if (plan.feasible) {
    if (auto so = sawOrder(sheet, placements, kerf, trim)) {
      plan.cuts = std::move(so->cuts);
      plan.order = "saw";
    }
    return plan;
  }
  // Single cuts at the real kerf often separate what the stage plan's all-lines-at-once cannot
  // (nearly equal parts in neighbouring rows); an order found there saws into no part, so the
  // slab is shown as cuttable. Only when none exists does a kerf clash fall back to kerf 0.
  if (auto so = sawOrder(sheet, placements, kerf, trim)) {
    plan.cuts = std::move(so->cuts);
    plan.order = "saw";
    plan.feasible = true;
    plan.kerfClash = false;
    return plan;
  }
  if (plan.kerfClash) {
    if (auto so = sawOrder(sheet, placements, 0, trim)) {
      plan.cuts = std::move(so->cuts);
      plan.order = "saw";
    }
  }
  return plan;
}

SawPlan cutPlan(const SlabLayout& L, double kerf, double trim) {
  return cutPlan(sheetOf(L), L.placements, kerf, trim);
}

}  // namespace plankora
