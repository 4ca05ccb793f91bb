#include "optimizer/sideindex.hpp"

#include <algorithm>
#include <cmath>

namespace plankora {

void SideIndex::sidesOf(const Unit& u, double& s, double& l) {
  // Most units may turn: the second orientation is the first turned (no side NaN, or the test
  // fails), whose minima are the first's, as the loop below would keep them.
  const std::vector<Orientation>& os = u.orients;
  if (os.size() == 2 && os[1].w == os[0].h && os[1].h == os[0].w) {
    s = std::min(os[0].w, os[0].h);
    l = std::max(os[0].w, os[0].h);
    return;
  }
  s = l = kNone;
  for (const Orientation& o : u.orients) {
    // An orientation with a NaN side fits nowhere; it must not poison the minima either.
    if (std::isnan(o.w) || std::isnan(o.h)) continue;
    s = std::min(s, std::min(o.w, o.h));
    l = std::min(l, std::max(o.w, o.h));
  }
}

void SideIndex::build(const std::vector<UnitRef>& units) {
  own_.resize(units.size());
  ownL_.resize(units.size());
  for (size_t i = 0; i < units.size(); ++i) sidesOf(*units[i], own_[i], ownL_[i]);
  build(own_, ownL_);
}

void SideIndex::build(const std::vector<double>& s, const std::vector<double>& l) {
  n_ = 1;
  while (n_ < s.size()) n_ *= 2;
  s_.assign(2 * n_, kNone);
  l_.assign(2 * n_, kNone);
  std::copy(s.begin(), s.end(), s_.begin() + static_cast<std::ptrdiff_t>(n_));
  std::copy(l.begin(), l.end(), l_.begin() + static_cast<std::ptrdiff_t>(n_));
  for (size_t v = n_ - 1; v >= 1; --v) pull(v);
  leaves_ = &s;
  leavesL_ = &l;
  marked_.clear();
}

void SideIndex::pull(size_t v) {
  s_[v] = std::min(s_[2 * v], s_[2 * v + 1]);
  l_[v] = std::min(l_[2 * v], l_[2 * v + 1]);
}

void SideIndex::set(size_t i, double s, double l) {
  size_t v = n_ + i;
  s_[v] = s;
  l_[v] = l;
  // Up only while a node's minima change: one that keeps both keeps every node above it too.
  // Most marks clear a leaf that was not its parent's minimum, and so stop at once.
  double* const ps = s_.data();
  double* const pl = l_.data();
  for (v /= 2; v >= 1; v /= 2) {
    const double ms = std::min(ps[2 * v], ps[2 * v + 1]), ml = std::min(pl[2 * v], pl[2 * v + 1]);
    if (sameBits(ms, ps[v]) && sameBits(ml, pl[v])) return;
    ps[v] = ms;
    pl[v] = ml;
  }
}

void SideIndex::mark(size_t i) {
  marked_.push_back(i);
  set(i, kNone, kNone);
}

// Minima are exact, so putting each leaf back and working out its path again gives the tree
// as it was built, in whatever order the leaves come back.
void SideIndex::unmarkAll() {
  for (size_t i : marked_) set(i, (*leaves_)[i], (*leavesL_)[i]);
  marked_.clear();
}

void SideIndex::markOnly(const std::vector<uint32_t>& marks) {
  // Only the leaves whose mark changes are set: the packings of one list mostly share the units
  // placed first. Path by path costs a walk up for each of them; past about a tree's worth of
  // steps the leaves are set and the nodes worked out again once, bottom up. Minima are exact,
  // so every way gives the same tree.
  size_t depth = 1;
  while ((size_t{1} << depth) < n_) ++depth;
  std::vector<size_t>& change = change_;
  change.clear();
  std::vector<char>& in = inMarks_;
  if (in.size() < n_) in.resize(n_, 0);
  for (const uint32_t i : marks) in[i] = 1;
  for (const size_t i : marked_)
    if (!in[i]) change.push_back(i);
  for (const uint32_t i : marks) in[i] = 0;
  const size_t unmarks = change.size();
  for (const uint32_t i : marks)
    if (s_[n_ + i] != kNone || l_[n_ + i] != kNone) change.push_back(i);
  if (change.size() * depth < n_) {
    for (size_t k = 0; k < change.size(); ++k) {
      const size_t i = change[k];
      if (k < unmarks)
        set(i, (*leaves_)[i], (*leavesL_)[i]);
      else
        set(i, kNone, kNone);
    }
    marked_.assign(marks.begin(), marks.end());
    return;
  }
  for (const size_t i : marked_) s_[n_ + i] = (*leaves_)[i], l_[n_ + i] = (*leavesL_)[i];
  marked_.assign(marks.begin(), marks.end());
  for (const size_t i : marked_) s_[n_ + i] = l_[n_ + i] = kNone;
  for (size_t v = n_ - 1; v >= 1; --v) pull(v);
}

}  // namespace plankora
