#include "sawplan/stageplan.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "units/fit.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

bool isSingleL(const Placement& p) {
  // The shape first: most parts are rectangles, and it is the shorter text.
  return p.unit && !p.unit->members.empty() && p.unit->members.front().shape == "L" &&
         p.unit->kind == "single";
}

double area(const Box& b) { return b.w * b.h; }

// A piece inside another: within its box and smaller, so a part set in an L's notch goes with it.
bool insideOther(const Box& a, const Box& b) { return within(a, b) && area(a) < area(b) - EPS; }

// Which boxes lie inside another. A box inside another has its centre within that one, so on
// a grid laid over all the boxes each looks only at the boxes over its centre's cell.
// The working lists of planRects, kept by a caller that plans many slabs.
struct RectsWork {
  std::vector<Box> boxes;
  std::vector<char> inside;
  std::vector<std::size_t> start, at, over;
  std::vector<std::size_t> home;  // the cell of each box's centre
};

void insideAny(const std::vector<Box>& boxes, RectsWork& w) {
  const std::size_t n = boxes.size();
  std::vector<char>& inside = w.inside;
  inside.assign(n, 0);
  double x0 = INF, y0 = INF, x1 = -INF, y1 = -INF;
  bool plain = n < 16;  // few boxes: each against all costs less than the grid
  for (const Box& b : boxes) {
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.w) || !std::isfinite(b.h) ||
        b.w < 0 || b.h < 0)
      plain = true;
    x0 = std::min(x0, b.x);
    y0 = std::min(y0, b.y);
    x1 = std::max(x1, b.x + b.w);
    y1 = std::max(y1, b.y + b.h);
  }
  const std::size_t g = static_cast<std::size_t>(std::sqrt(static_cast<double>(n))) + 1;
  const double fx = static_cast<double>(g) / (x1 - x0), fy = static_cast<double>(g) / (y1 - y0);
  if (plain || !std::isfinite(fx) || !std::isfinite(fy) || !(fx > 0) || !(fy > 0)) {
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = 0; j < n && !inside[i]; ++j)
        if (j != i && insideOther(boxes[i], boxes[j])) inside[i] = 1;
    return;
  }
  // A cell is a monotone function of the coordinate, so a centre between two edges lies in a
  // cell between theirs; the margin holds the containment's EPS and the centre's rounding.
  const double margin = 1e-7 + 1e-9 * std::max({std::abs(x0), std::abs(x1), std::abs(y0), std::abs(y1)});
  const double top = static_cast<double>(g - 1);
  auto cell = [top](double v, double o, double f) {
    const double c = (v - o) * f;
    return static_cast<std::size_t>(c <= 0 ? 0 : c >= top ? static_cast<long long>(top) : static_cast<long long>(c));
  };
  // Each box's centre is filed under its cell, and each box then asks the centres of the cells
  // it covers: the same pairs as each centre asking the boxes over its cell, with the covered
  // cells walked once rather than twice.
  std::vector<std::size_t>&start = w.start, &at = w.at, &over = w.over;
  std::vector<std::size_t>& home = w.home;
  home.resize(n);
  start.assign(g * g + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const Box& a = boxes[i];
    home[i] = cell(a.y + a.h / 2, y0, fy) * g + cell(a.x + a.w / 2, x0, fx);
    ++start[home[i] + 1];
  }
  for (std::size_t c = 0; c < g * g; ++c) start[c + 1] += start[c];
  at.assign(start.begin(), start.end() - 1);
  over.resize(n);
  for (std::size_t i = 0; i < n; ++i) over[at[home[i]]++] = i;
  for (std::size_t j = 0; j < n; ++j) {
    const Box& b = boxes[j];
    const std::size_t cx0 = cell(b.x - margin, x0, fx), cx1 = cell(b.x + b.w + margin, x0, fx);
    const std::size_t cy0 = cell(b.y - margin, y0, fy), cy1 = cell(b.y + b.h + margin, y0, fy);
    for (std::size_t cy = cy0; cy <= cy1; ++cy)
      for (std::size_t c = cy * g + cx0; c <= cy * g + cx1; ++c)
        for (std::size_t k = start[c]; k < start[c + 1]; ++k) {
          const std::size_t i = over[k];
          if (i != j && !inside[i] && insideOther(boxes[i], b)) inside[i] = 1;
        }
  }
}

PlanPiece pieceOf(const Box& b, std::size_t p) { return PlanPiece{b.x, b.y, b.w, b.h, p}; }

template <class B>
double startOf(const B& r, char d) { return d == 'V' ? r.x : r.y; }
template <class B>
double endOf(const B& r, char d) { return d == 'V' ? r.x + r.w : r.y + r.h; }

// The strip of R between a and b along d, spanning R across.
Region slice(const Region& R, char d, double a, double b) {
  return d == 'V' ? Region{a, R.y, b - a, R.h} : Region{R.x, a, R.w, b - a};
}

struct StageNode {
  Region R;
  std::vector<std::size_t> P;  // read on leaves only: a cut node's pieces are its kids
  char d = 0;  // 'V', 'H', 'N'; 0 on a leaf
  std::vector<double> cuts;
  std::vector<StageNode> kids;
  NotchCorner N;
  NotchSplit np;
  double stages = 0;
};

class Decomposer {
 public:
  Decomposer(const PlanRects& pr, double k) : ps_(pr.ps), notches_(pr.notches), k_(k) {}

  // The stage count alone, as solve finds it, without building the tree: the optimizer asks
  // for it for every candidate packing. The count is exact when below `bound`; at or above it,
  // some count not below it is returned, as a caller that keeps the smaller of two needs no more.
  double count(const Region& R, const std::vector<std::size_t>& P, char d, double bound = INF) const {
    if (P.size() <= 1) return 0;
    // Two pieces or more take a cut, so a stage at least.
    if (bound <= 1) return 1;
    Frame f;
    Level& lv = f.s;
    double best = INF;
    std::vector<double>& cs = lv.kept;
    linesInto(R, P, d, lv, cs);
    if (!cs.empty()) {
      const char other = d == 'V' ? 'H' : 'V';
      std::vector<char>& placed = lv.placed;
      placed.assign(P.size(), 0);
      double worst = 0;
      double lo = startOf(R, d);
      std::vector<std::size_t>& sp = lv.sp;
      for (std::size_t s = 0; s <= cs.size(); ++s) {
        const double hi = s < cs.size() ? cs[s] : endOf(R, d);
        const Region strip = slice(R, d, lo, hi);
        if (s < cs.size()) lo = cs[s] + k_;
        sp.clear();
        for (std::size_t q = 0; q < P.size(); ++q)
          if (within(box(P[q]), strip)) {
            sp.push_back(P[q]);
            placed[q] = 1;
          }
        if (sp.empty()) continue;
        worst = std::max(worst, count(strip, sp, other, bound - 1));
        if (1 + worst >= bound) break;
      }
      if (1 + worst < bound && std::all_of(placed.begin(), placed.end(), [](char c) { return c != 0; }))
        best = 1 + worst;
    }
    for (const NotchCorner& N : notches_) {
      for (const NotchSplit& split : notchParts(R, ps_, P, N, k_)) {
        // A split matters only below the best so far.
        const double cap = std::min(bound, best);
        double worst = 0;
        for (const NotchPart& part : split.parts) {
          if (part.P.empty()) continue;
          const double v = count(part.R, part.P, 'V', cap - 1);
          worst = std::max(worst, std::min(v, count(part.R, part.P, 'H', std::min(cap, 1 + v) - 1)));
          if (1 + worst >= cap) break;
        }
        if (1 + worst < best) best = 1 + worst;
      }
    }
    return best;
  }

  StageNode solve(const Region& R, const std::vector<std::size_t>& P, char d) const {
    StageNode node;
    node.R = R;
    if (P.size() <= 1) {
      node.P = P;
      return node;
    }
    node.stages = INF;

    // The working lists of this depth, as count takes them; a kid's own lists lie deeper.
    Frame f;
    Level& lv = f.s;
    const std::vector<double>& cs = lv.kept;
    linesInto(R, P, d, lv, lv.kept);
    if (!cs.empty()) {
      StageNode opt;
      opt.R = R;
      opt.d = d;
      opt.cuts = cs;
      opt.kids.reserve(cs.size() + 1);
      const char other = d == 'V' ? 'H' : 'V';
      std::vector<char>& placed = lv.placed;
      placed.assign(P.size(), 0);
      bool ok = true;
      double worst = 0;
      double lo = startOf(R, d);
      std::vector<std::size_t>& sp = lv.sp;
      for (std::size_t s = 0; s <= cs.size() && ok; ++s) {
        const double hi = s < cs.size() ? cs[s] : endOf(R, d);
        const Region strip = slice(R, d, lo, hi);
        if (s < cs.size()) lo = cs[s] + k_;
        sp.clear();
        for (std::size_t q = 0; q < P.size(); ++q)
          if (within(box(P[q]), strip)) {
            sp.push_back(P[q]);
            placed[q] = 1;
          }
        if (sp.empty()) continue;
        StageNode kid = solve(strip, sp, other);
        if (std::isinf(kid.stages)) ok = false;
        worst = std::max(worst, kid.stages);
        opt.kids.push_back(std::move(kid));
      }
      // Two pieces touching with no room for the cut leave one of them in no strip.
      if (ok && std::all_of(placed.begin(), placed.end(), [](char c) { return c != 0; })) {
        opt.stages = 1 + worst;
        node = std::move(opt);
      }
    }

    for (const NotchCorner& N : notches_) {
      for (NotchSplit& split : notchParts(R, ps_, P, N, k_)) {
        StageNode opt;
        opt.R = R;
        opt.d = 'N';
        opt.N = N;
        bool ok = true;
        double worst = 0;
        for (const NotchPart& part : split.parts) {
          if (part.P.empty()) continue;
          StageNode v = solve(part.R, part.P, 'V');
          StageNode h = solve(part.R, part.P, 'H');
          StageNode& best = h.stages < v.stages ? h : v;
          if (std::isinf(best.stages)) { ok = false; break; }
          worst = std::max(worst, best.stages);
          opt.kids.push_back(std::move(best));
        }
        if (!ok) continue;
        opt.stages = 1 + worst;
        // The through-line option wins a tie, and the first notch option among equals.
        if (opt.stages < node.stages) {
          opt.np = std::move(split);
          node = std::move(opt);
        }
      }
    }
    // Only a leaf's pieces are read, so a node that found a cut takes no copy of them.
    if (node.d == 0) node.P = P;
    return node;
  }

 private:
  Box box(std::size_t i) const { return Box{ps_[i].x, ps_[i].y, ps_[i].w, ps_[i].h}; }

  // Working lists of one level of the recursion, kept for the next call at that depth.
  struct Level {
    std::vector<double> cands, kept;
    std::vector<std::pair<double, double>> spans;  // (start, end) of each piece along d
    std::vector<char> placed;
    std::vector<std::size_t> sp;
  };
  // The levels live as long as the thread: the optimizer counts stages for every candidate
  // packing, and fresh lists per count cost more than the count. Depths run on from call to
  // call, so a decomposer made while another works takes levels of its own.
  struct Levels {
    std::deque<Level> at;  // a deque: a deeper level added keeps the others in place
    std::size_t depth = 0;
  };
  static Levels& levels() {
    thread_local Levels l;
    return l;
  }
  // Lends the lists of the next depth for the length of one call.
  struct Frame {
    Frame() : s(level(levels().depth++)) {}
    ~Frame() { --levels().depth; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    Level& s;
  };
  static Level& level(std::size_t depth) {
    Levels& l = levels();
    while (l.at.size() <= depth) l.at.emplace_back();
    return l.at[depth];
  }

  // Up to this many pieces, testing each line against each piece costs less than two sorts.
  static constexpr std::size_t FEW = 12;

  // Through lines of R in direction d, ascending, into `kept`.
  void linesInto(const Region& R, const std::vector<std::size_t>& P, char d, Level& lv,
                 std::vector<double>& kept) const {
    std::vector<double>& cands = lv.cands;
    std::vector<std::pair<double, double>>& spans = lv.spans;
    cands.clear();
    spans.clear();
    const double s = startOf(R, d), e = endOf(R, d);
    if (P.size() <= FEW) {
      // Few pieces: each line is tested against every piece, and only the lines kept are sorted.
      // A line is crossed exactly when a piece starting before it ends past it, whatever the
      // order, so the lines kept are those the sweep below keeps; merging near ones (the last
      // test) reads them ascending, as there.
      auto crossed = [&](double c) {
        for (std::size_t i : P) {
          const PlanPiece& q = ps_[i];
          if (startOf(q, d) < c - EPS && endOf(q, d) > c + EPS) return true;
        }
        return false;
      };
      // Inlined: clang leaves it out of line, and in wasm a call per line is dear.
      auto consider = [&](double c) __attribute__((always_inline)) {
        if (!std::isfinite(c) || c <= s + EPS || c >= e - k_ - EPS) return;
        if (crossed(c)) return;
        if (d == 'V' && onJoint(R, c)) return;
        cands.push_back(c);
      };
      for (std::size_t i : P) consider(endOf(ps_[i], d));
      if (d == 'H')
        for (const NotchCorner& N : notches_) consider(N.top - k_);
      std::sort(cands.begin(), cands.end());
      kept.clear();
      for (double c : cands)
        if (kept.empty() || std::abs(c - kept.back()) > EPS) kept.push_back(c);
      return;
    }
    for (std::size_t i : P) {
      const Box b = box(i);
      cands.push_back(endOf(b, d));
      spans.emplace_back(startOf(b, d), endOf(b, d));
    }
    if (d == 'H')
      for (const NotchCorner& N : notches_) cands.push_back(N.top - k_);
    // Plannable pieces have finite sides, and doubles that compare equal are equal but for the
    // sign of a zero, which lies at or before every region's start and is never kept: so a
    // plain sort keeps the same lines as a stable one, without its buffer.
    std::sort(cands.begin(), cands.end());
    // The sweep reads only which pieces start before a line, so pieces are ordered by start alone.
    std::sort(spans.begin(), spans.end(),
              [](const std::pair<double, double>& a, const std::pair<double, double>& b) { return a.first < b.first; });
    kept.clear();
    // Lines ascend, so the pieces that start before a line only grow in number: a line is
    // crossed exactly when the furthest end among them lies past it.
    std::size_t started = 0;
    double reach = -INF;
    for (double c : cands) {
      if (!std::isfinite(c) || c <= s + EPS || c >= e - k_ - EPS) continue;
      for (; started < spans.size() && spans[started].first < c - EPS; ++started)
        reach = std::max(reach, spans[started].second);
      if (reach > c + EPS) continue;
      if (d == 'V' && onJoint(R, c)) continue;
      if (!kept.empty() && std::abs(c - kept.back()) <= EPS) continue;
      kept.push_back(c);
    }
  }

  // The joint between an entered L's column and arm is never cut.
  bool onJoint(const Region& R, double c) const {
    for (const NotchCorner& N : notches_)
      if (std::abs(c - N.xN) < EPS && R.y < N.yN - EPS && R.y + R.h > N.top + EPS) return true;
    return false;
  }

  const std::vector<PlanPiece>& ps_;
  const std::vector<NotchCorner>& notches_;
  double k_;
};

}  // namespace

bool plannable(const PoolSlab& sheet, const std::vector<Placement>& placements, double trim) {
  if (!std::isfinite(sheet.w) || !std::isfinite(sheet.h)) return false;
  if (sheet.w - 2 * trim < 0 || sheet.h - 2 * trim < 0) return false;
  for (const Placement& p : placements)
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.w) || !std::isfinite(p.h)) return false;
  return true;
}

namespace {

PlanCut mkCut(int stage, bool v, double at, double a, double b) {
  return PlanCut{0, stage, v, roundTo(at, PLAN_DECIMALS), roundTo(a, PLAN_DECIMALS),
                 roundTo(b, PLAN_DECIMALS)};
}

void edgeTrims(std::vector<PlanCut>& cuts, double w, double h, double t) {
  if (!(t > EPS)) return;
  cuts.push_back(mkCut(0, false, t, 0, w));
  cuts.push_back(mkCut(0, false, h - t, 0, w));
  cuts.push_back(mkCut(0, true, t, t, h - t));
  cuts.push_back(mkCut(0, true, w - t, t, h - t));
}

}  // namespace

namespace {

// planRects into `out`, with the working lists of `w`.
void planRectsInto(const std::vector<Placement>& placements, PlanRects& out, RectsWork& w) {
  const std::size_t n = placements.size();
  std::vector<Box>& boxes = w.boxes;
  boxes.resize(n);
  for (std::size_t i = 0; i < n; ++i) boxes[i] = boxOf(placements[i]);

  auto insideAnyBut = [&](std::size_t i, std::size_t except) {
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && j != except && insideOther(boxes[i], boxes[j])) return true;
    return false;
  };
  insideAny(boxes, w);
  const std::vector<char>& inside = w.inside;

  out.ps.clear();
  out.notches.clear();
  out.ps.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!inside[i]) out.ps.push_back(pieceOf(boxes[i], i));

  for (std::size_t i = 0; i < n; ++i) {
    if (inside[i] || !isSingleL(placements[i])) continue;
    const Placement& L = placements[i];
    const NotchGeom g = notchGeom(L);
    if (!(g.nw > EPS) || !(g.nh > EPS)) continue;
    auto self = std::find_if(out.ps.begin(), out.ps.end(),
                             [&](const PlanPiece& q) { return q.p == i; });
    if (self == out.ps.end()) continue;
    std::vector<std::size_t> straddlers;
    for (std::size_t q = 0; q < out.ps.size(); ++q)
      if (out.ps.begin() + static_cast<std::ptrdiff_t>(q) != self && ovl(out.ps[q], boxes[i]))
        straddlers.push_back(q);
    if (straddlers.empty()) continue;

    const double xN = g.left ? L.x + g.nw : L.x + L.w - g.nw;
    const double yN = L.y + L.h - g.nh;
    const Box column = g.left ? Box{xN, L.y, L.x + L.w - xN, L.h} : Box{L.x, L.y, xN - L.x, L.h};
    const Box arm = g.left ? Box{L.x, L.y, g.nw, L.h - g.nh} : Box{xN, L.y, g.nw, L.h - g.nh};
    // A straddler over the column or the arm is a real overlap; the plan stays impossible.
    bool real = false;
    for (std::size_t q : straddlers)
      if (ovl(out.ps[q], column) || ovl(out.ps[q], arm)) real = true;
    if (real) continue;

    out.ps.erase(self);
    out.ps.push_back(pieceOf(column, i));
    out.ps.push_back(pieceOf(arm, i));
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && inside[j] && insideOther(boxes[j], boxes[i]) && !insideAnyBut(j, i))
        out.ps.push_back(pieceOf(boxes[j], j));
    out.notches.push_back({xN, yN, g.left, L.y});
  }
}

}  // namespace

PlanRects planRects(const std::vector<Placement>& placements) {
  RectsWork w;
  PlanRects out;
  planRectsInto(placements, out, w);
  return out;
}

std::vector<NotchSplit> notchParts(const Region& R, const std::vector<PlanPiece>& ps,
                                   const std::vector<std::size_t>& P, const NotchCorner& N,
                                   double k) {
  std::vector<NotchSplit> out;
  const double rx2 = R.x + R.w, ry2 = R.y + R.h;
  if (!(N.top <= R.y + EPS)) return out;
  if (!(N.xN > R.x + EPS && N.xN < rx2 - EPS && N.yN > R.y + EPS && N.yN < ry2 - EPS)) return out;
  for (std::size_t i : P) {
    const PlanPiece& q = ps[i];
    if (q.x < N.xN - EPS && q.x + q.w > N.xN + EPS && q.y + q.h > N.yN + EPS) return out;
  }

  const double hx0 = N.left ? R.x : N.xN;
  const double hx1 = N.left ? N.xN : rx2;
  const Region column = N.left ? Region{N.xN, R.y, rx2 - N.xN, R.h} : Region{R.x, R.y, N.xN - R.x, R.h};

  std::vector<double> levels{N.yN};
  for (std::size_t i : P) {
    const PlanPiece& q = ps[i];
    const bool openSide = N.left ? q.x + q.w <= N.xN + EPS : q.x >= N.xN - EPS;
    const double bottom = q.y + q.h;
    if (!openSide || !(bottom > N.yN + EPS) || !(bottom < ry2 - k - EPS)) continue;
    if (std::none_of(levels.begin(), levels.end(), [&](double l) { return std::abs(l - bottom) <= EPS; }))
      levels.push_back(bottom);
  }

  for (double yc : levels) {
    bool crossed = false;
    for (std::size_t i : P) {
      const PlanPiece& q = ps[i];
      if (q.y < yc - EPS && q.y + q.h > yc + EPS &&
          std::min(q.x + q.w, hx1) - std::max(q.x, hx0) > EPS)
        crossed = true;
    }
    if (crossed) continue;
    NotchSplit s;
    s.parts[0].R = N.left ? Region{R.x, R.y, N.xN - R.x, yc - R.y} : Region{N.xN, R.y, rx2 - N.xN, yc - R.y};
    s.parts[1].R = N.left ? Region{R.x, yc + k, N.xN - k - R.x, ry2 - (yc + k)}
                          : Region{N.xN + k, yc + k, rx2 - (N.xN + k), ry2 - (yc + k)};
    s.parts[2].R = column;
    bool all = true;
    for (std::size_t i : P) {
      bool held = false;
      for (NotchPart& part : s.parts)
        if (within(ps[i], part.R)) {
          part.P.push_back(i);
          held = true;
        }
      if (!held) all = false;
    }
    if (!all) continue;
    s.hx0 = hx0;
    s.hx1 = hx1;
    s.yc = yc;
    s.vy1 = ry2;
    out.push_back(std::move(s));
  }
  return out;
}

// The plan at exactly this kerf. The slab's w and h are read; kerf and trim that are not
// numbers count as 0.
static SawPlan cutPlanK(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                        double trim) {
  const double k = std::max(0.0, finiteOr0(kerf)), t = std::max(0.0, finiteOr0(trim));
  const double w = sheet.w, h = sheet.h;
  SawPlan plan;
  if (!plannable(sheet, placements, t)) {
    plan.stages = INF;
    plan.feasible = false;
    return plan;
  }
  const PlanRects pr = planRects(placements);
  const Region box{t, t, w - 2 * t, h - 2 * t};
  std::vector<std::size_t> all(pr.ps.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

  const Decomposer dec(pr, k);
  StageNode v = dec.solve(box, all, 'V');
  StageNode hz = dec.solve(box, all, 'H');
  if (std::isinf(v.stages) && std::isinf(hz.stages)) {
    plan.stages = INF;
    plan.feasible = false;
    return plan;
  }
  // On a tie the first stage runs along the slab's length, as the cutter rips.
  const bool pickH = hz.stages < v.stages || (hz.stages == v.stages && box.w >= box.h);
  StageNode root = pickH ? std::move(hz) : std::move(v);
  plan.stages = root.stages;

  std::vector<PlanCut>& cuts = plan.cuts;
  edgeTrims(cuts, w, h, t);

  std::vector<const StageNode*> level{&root}, leaves;
  for (int stage = 1; !level.empty(); ++stage) {
    std::vector<const StageNode*> next;
    for (const StageNode* n : level) {
      const Region& R = n->R;
      if (n->d == 'V' || n->d == 'H') {
        for (double c : n->cuts)
          cuts.push_back(n->d == 'V' ? mkCut(stage, true, c, R.y, R.y + R.h)
                                     : mkCut(stage, false, c, R.x, R.x + R.w));
      } else if (n->d == 'N') {
        cuts.push_back(mkCut(stage, true, n->N.xN, n->N.yN, n->np.vy1));
        cuts.push_back(mkCut(stage, false, n->np.yc, n->np.hx0, n->np.hx1));
      } else if (!n->P.empty()) {
        leaves.push_back(n);
      }
      for (const StageNode& kid : n->kids) next.push_back(&kid);
    }
    level = std::move(next);
  }

  for (const StageNode* leaf : leaves) {
    const Region& R = leaf->R;
    const PlanPiece& p = pr.ps[leaf->P.front()];
    double left = R.x, right = R.x + R.w;
    const double top = R.y, bottom = R.y + R.h;
    const int T = PlanCut::TRIM_STAGE;
    if (right - (p.x + p.w) > k + EPS) {
      cuts.push_back(mkCut(T, true, p.x + p.w, top, bottom));
      right = p.x + p.w;
    }
    if (p.x - left > k + EPS) {
      cuts.push_back(mkCut(T, true, p.x, top, bottom));
      left = p.x;
    }
    if (bottom - (p.y + p.h) > k + EPS) cuts.push_back(mkCut(T, false, p.y + p.h, left, right));
    if (p.y - top > k + EPS) cuts.push_back(mkCut(T, false, p.y, left, right));
  }
  for (std::size_t i = 0; i < cuts.size(); ++i) cuts[i].no = static_cast<int>(i + 1);
#ifndef NDEBUG
  // Every cut runs inside the slab, from its start to its end.
  for (const PlanCut& c : cuts)
    assert(c.a <= c.b + EPS && c.at >= -EPS && c.at <= (c.v ? w : h) + EPS && c.a >= -EPS &&
           c.b <= (c.v ? h : w) + EPS);
#endif
  return plan;
}

SawPlan stagePlan(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                  double trim) {
  const double k = finiteOr0(kerf);
  SawPlan real = cutPlanK(sheet, placements, k, trim);
  if (real.feasible || !(k > 0)) return real;
  // Pieces touching with no room for the blade part at kerf 0, one losing the kerf's width.
  // The stages stay infinite so that such a slab is never preferred on a tie.
  SawPlan zero = cutPlanK(sheet, placements, 0, trim);
  if (!zero.feasible) return real;
  zero.stages = INF;
  zero.feasible = false;
  zero.kerfClash = true;
  return zero;
}

namespace {
const PoolSlab& sheetOf(const SlabLayout& L) {
  if (!L.sheet) throw std::invalid_argument("layout without a slab");
  return *L.sheet;
}
}  // namespace

SawPlan stagePlan(const SlabLayout& L, double kerf, double trim) {
  return stagePlan(sheetOf(L), L.placements, kerf, trim);
}

double stagesOf(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf,
                double trim) {
  return stagesBelow(sheet, placements, kerf, trim, INF);
}

double stagesBelow(const PoolSlab& sheet, const std::vector<Placement>& placements, double kerf, double trim,
                   double bound) {
  // A kerf clash has infinite stages as well, so the count at the real kerf is the answer.
  const double k = std::max(0.0, finiteOr0(kerf)), t = std::max(0.0, finiteOr0(trim));
  if (!plannable(sheet, placements, t)) return INF;
  // The optimizer counts stages for many candidate packings: the lists are kept from count to
  // count (nothing below calls back here).
  struct Kept {
    RectsWork work;
    PlanRects pr;
    std::vector<std::size_t> all;
  };
  thread_local Kept kept;
  const PlanRects& pr = kept.pr;
  planRectsInto(placements, kept.pr, kept.work);
  const Region box{t, t, sheet.w - 2 * t, sheet.h - 2 * t};
  std::vector<std::size_t>& all = kept.all;
  all.resize(pr.ps.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const Decomposer dec(pr, k);
  // The second count need only be exact below the first.
  const double h = dec.count(box, all, 'H', bound);
  return std::min(dec.count(box, all, 'V', std::min(h, bound)), h);
}

double stagesOf(const SlabLayout& L, double kerf, double trim) {
  return stagesOf(sheetOf(L), L.placements, kerf, trim);
}

std::vector<CutSegment> planSegs(const SawPlan& plan) {
  std::vector<CutSegment> out;
  out.reserve(plan.cuts.size());
  for (const PlanCut& c : plan.cuts)
    out.push_back(c.v ? CutSegment{c.at, c.a, c.at, c.b} : CutSegment{c.a, c.at, c.b, c.at});
  return out;
}

}  // namespace plankora
