#include "measures/freespace.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "units/freerects.hpp"
#include "units/tolerances.hpp"

namespace plankora {

namespace {

// Grid lines along one axis into `lines`: the box's own edges, then every grown edge lying inside it.
void gridLines(double lo, double hi, const std::vector<Box>& grown, bool alongX, std::vector<double>& lines) {
  lines.assign({lo, hi});
  for (const Box& g : grown) {
    double a = alongX ? g.x : g.y;
    double b = alongX ? g.x + g.w : g.y + g.h;
    for (double e : {a, b}) {
      if (e > lo + SWEEP_EPS && e < hi - SWEEP_EPS) {
        double r = roundTo(e, FREE_DECIMALS);
        // Rounding never carries a line out of the box.
        if (r > lo && r < hi) lines.push_back(r);
      }
    }
  }
  // Lines other than the box's edges lie strictly between them, so equal lines are equal to the
  // bit (no zero of either sign beside another): a plain sort keeps what a stable one would.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
}

// Cells whose centre lies strictly inside the open interval (a, b).
std::pair<std::size_t, std::size_t> cellRange(const std::vector<double>& centres, double a,
                                              double b) {
  auto lo = std::upper_bound(centres.begin(), centres.end(), a);
  auto hi = std::lower_bound(lo, centres.end(), b);
  return {static_cast<std::size_t>(lo - centres.begin()),
          static_cast<std::size_t>(hi - centres.begin())};
}

// The grid both sweeps work on: the lines, and which cells the grown parts cover; with the
// working lists that make it and the sweeps' own copy of the cells.
struct FreeGrid {
  std::vector<double> xs, ys;
  std::vector<char> busy;  // row by row, nx cells a row
  bool empty = true;
  std::vector<Box> grown;
  std::vector<double> cx, cy;
  std::vector<char> copy;
};

// The optimizer asks for free space for many packings: the grid's lists are kept from call to
// call (nothing below calls back here).
FreeGrid& keptGrid() {
  thread_local FreeGrid g;
  return g;
}

void gridOf(const Box& box, const std::vector<Placement>& placements, double kerf, FreeGrid& G) {
  const double k = finiteOr0(kerf);
  std::vector<Box>& grown = G.grown;
  grown.clear();
  for (const Placement& p : placements) grown.push_back({p.x - k, p.y - k, p.w + 2 * k, p.h + 2 * k});

  G.empty = true;
  gridLines(box.x, box.x + box.w, grown, true, G.xs);
  gridLines(box.y, box.y + box.h, grown, false, G.ys);
  const std::vector<double>&xs = G.xs, &ys = G.ys;
  if (xs.size() < 2 || ys.size() < 2 || !(box.w > 0) || !(box.h > 0)) return;
  G.empty = false;

  const std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
  std::vector<double>&cx = G.cx, &cy = G.cy;
  cx.resize(nx);
  cy.resize(ny);
  for (std::size_t i = 0; i < nx; ++i) cx[i] = (xs[i] + xs[i + 1]) / 2;
  for (std::size_t j = 0; j < ny; ++j) cy[j] = (ys[j] + ys[j + 1]) / 2;

  G.busy.assign(nx * ny, 0);
  for (const Box& g : grown) {
    auto [i0, i1] = cellRange(cx, g.x, g.x + g.w);
    auto [j0, j1] = cellRange(cy, g.y, g.y + g.h);
    for (std::size_t j = j0; j < j1; ++j)
      for (std::size_t i = i0; i < i1; ++i) G.busy[j * nx + i] = 1;
  }
}

// One sweep over the grid; `busy` is the sweep's own copy of the grid's cells, filled as it goes.
// Each rectangle found goes to `put` as it would lie in the free list.
template <class Put>
void sweep(const FreeGrid& G, std::vector<char>& busy, bool flip, Put&& put) {
  if (G.empty) return;
  const std::vector<double>&xs = G.xs, &ys = G.ys;
  const std::size_t nx = xs.size() - 1, ny = ys.size() - 1;
  auto at = [&](std::size_t i, std::size_t j) -> char& { return busy[j * nx + i]; };

  auto emit = [&](std::size_t i0, std::size_t i1, std::size_t j0, std::size_t j1) {
    for (std::size_t j = j0; j <= j1; ++j)
      for (std::size_t i = i0; i <= i1; ++i) at(i, j) = 1;
    double w = xs[i1 + 1] - xs[i0], h = ys[j1 + 1] - ys[j0];
    if (w > SWEEP_EPS && h > SWEEP_EPS) put(FreeRect{xs[i0], ys[j0], roundTo(w, FREE_DECIMALS), roundTo(h, FREE_DECIMALS), {}});
  };

  if (!flip) {
    for (std::size_t j = 0; j < ny; ++j)
      for (std::size_t i = 0; i < nx; ++i) {
        if (at(i, j)) continue;
        std::size_t i1 = i, j1 = j;
        while (i1 + 1 < nx && !at(i1 + 1, j)) ++i1;
        for (;;) {
          if (j1 + 1 >= ny) break;
          bool free = true;
          for (std::size_t q = i; q <= i1 && free; ++q) free = !at(q, j1 + 1);
          if (!free) break;
          ++j1;
        }
        emit(i, i1, j, j1);
      }
  } else {
    for (std::size_t i = 0; i < nx; ++i)
      for (std::size_t j = 0; j < ny; ++j) {
        if (at(i, j)) continue;
        std::size_t i1 = i, j1 = j;
        while (j1 + 1 < ny && !at(i, j1 + 1)) ++j1;
        for (;;) {
          if (i1 + 1 >= nx) break;
          bool free = true;
          for (std::size_t q = j; q <= j1 && free; ++q) free = !at(i1 + 1, q);
          if (!free) break;
          ++i1;
        }
        emit(i, i1, j, j1);
      }
  }
}

std::vector<FreeRect> sweep(const FreeGrid& G, std::vector<char>& busy, bool flip) {
  std::vector<FreeRect> out;
  sweep(G, busy, flip, [&](const FreeRect& r) { out.push_back(r); });
  return out;
}

#ifndef NDEBUG
void checkInside(const std::vector<FreeRect>& out, const Box& box) {
  for (const FreeRect& r : out)
    assert(r.x >= box.x && r.y >= box.y && r.x + r.w <= box.x + box.w + SWEEP_EPS &&
           r.y + r.h <= box.y + box.h + SWEEP_EPS);
}
#endif

}  // namespace

std::vector<FreeRect> freeAroundOne(const Box& box, const std::vector<Placement>& placements,
                                    double kerf, bool flip) {
  FreeGrid& G = keptGrid();
  gridOf(box, placements, kerf, G);
  std::vector<FreeRect> out = sweep(G, G.busy, flip);
#ifndef NDEBUG
  checkInside(out, box);
#endif
  return out;
}

std::vector<FreeRect> freeAround(const Box& box, const std::vector<Placement>& placements,
                                 double kerf) {
  // Both sweeps start from the same grid: it is built once, and each fills a copy of its cells.
  FreeGrid& G = keptGrid();
  gridOf(box, placements, kerf, G);
  G.copy = G.busy;
  std::vector<FreeRect> rows = sweep(G, G.copy, false);
  std::vector<FreeRect> cols = sweep(G, G.busy, true);
#ifndef NDEBUG
  checkInside(rows, box);
  checkInside(cols, box);
#endif
  // A rows-first sweep sometimes leaves a tall column where a wide strip would serve better.
  if (largestArea(cols) > largestArea(rows) + SWEEP_EPS) return cols;
  return rows;
}

double largestFreeArea(const Box& box, const std::vector<Placement>& placements, double kerf) {
  FreeGrid& G = keptGrid();
  gridOf(box, placements, kerf, G);
  G.copy = G.busy;
  // largestArea of each sweep's list, taken as the rectangles come.
  auto largestOf = [&](std::vector<char>& busy, bool flip) {
    double m = 0;
    sweep(G, busy, flip, [&](const FreeRect& r) { m = std::max(m, r.w * r.h); });
    return m;
  };
  const double rows = largestOf(G.copy, false), cols = largestOf(G.busy, true);
  return cols > rows + SWEEP_EPS ? cols : rows;
}

}  // namespace plankora
