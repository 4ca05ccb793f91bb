#pragma once
// Each unit's shorter and longer side (the least over its orientations) as a tree of minima over
// the positions of a list: finds the first unit from a position on that some space could hold by
// size, passing over whole runs that none can. The strip patterns and the packer's walk share it.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "units/types.hpp"

namespace plankora {

class SideIndex {
 public:
  void build(const std::vector<UnitRef>& units);
  // From the sides worked out already, per position; both lists must outlast the index's use.
  void build(const std::vector<double>& s, const std::vector<double>& l);
  static void sidesOf(const Unit& u, double& s, double& l);
  // The first unmarked position from `from` on whose sides are within `s` and `l`, or npos.
  size_t first(size_t from, double s, double l) const {
    return first(from, [&](double ms, double ml) { return ms <= s && ml <= l; });
  }
  // The same for any test of a node's minima that passes whenever one of its leaves passes.
  // Walked from the leaf up and on to the right rather than down from the root, since a walk
  // asks for the next one after the last over and over.
  template <class Fits>
  [[gnu::always_inline]] size_t first(size_t from, const Fits& fits) const {
    if (from >= n_) return npos;
    auto ok = [&](size_t v) { return fits(s_[v], l_[v]); };
    size_t v = n_ + from;
    if (ok(v)) return from;
    for (;;) {
      // Up past every subtree that ends here, then across to the next one.
      v >>= std::countr_one(v);
      if (v == 0) return npos;
      if (!ok(++v)) continue;
      // Down to its first leaf that passes: a node's minima may come from two children that
      // each fail, and the search then goes on to the right of the child last tried.
      bool found = true;
      while (v < n_) {
        v *= 2;
        if (ok(v) || ok(++v)) continue;
        found = false;
        break;
      }
      if (found) return v - n_;
    }
  }
  // A marked unit holds infinities until unmarked; unmarking puts the tree back as built.
  void mark(size_t i);
  void unmarkAll();
  // Leaves marked exactly the positions `marks` holds: the tree unmarkAll and then mark() on
  // each of them would leave.
  void markOnly(const std::vector<uint32_t>& marks);
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  void pull(size_t v);
  void set(size_t i, double s, double l);
  size_t n_ = 1;
  std::vector<double> s_, l_;           // tree nodes, leaves from n_
  const std::vector<double>* leaves_ = nullptr;  // the leaves as built
  const std::vector<double>* leavesL_ = nullptr;
  std::vector<double> own_, ownL_;
  std::vector<size_t> marked_;
  std::vector<size_t> change_;  // markOnly's leaves to set
  std::vector<char> inMarks_;   // markOnly's positions, set while it runs
};

}  // namespace plankora
