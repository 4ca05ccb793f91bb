#include "optimizer/sideindex.hpp"

#include <algorithm>
#include <cmath>

namespace plankora {

void SideIndex::sidesOf(const Unit& u, double& s, double& l) {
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
  for (v /= 2; v >= 1; v /= 2) pull(v);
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
  // Path by path costs a walk up for each leaf that changes; past about a tree's worth of steps
  // the leaves are set and the nodes worked out again once, bottom up. Minima are exact, so the
  // two give the same tree.
  size_t depth = 1;
  while ((size_t{1} << depth) < n_) ++depth;
  if ((marked_.size() + marks.size()) * depth < n_) {
    unmarkAll();
    for (const uint32_t i : marks) mark(i);
    return;
  }
  for (const size_t i : marked_) s_[n_ + i] = (*leaves_)[i], l_[n_ + i] = (*leavesL_)[i];
  marked_.assign(marks.begin(), marks.end());
  for (const size_t i : marked_) s_[n_ + i] = l_[n_ + i] = kNone;
  for (size_t v = n_ - 1; v >= 1; --v) pull(v);
}

}  // namespace plankora
