// The index of side minima: marking a list of positions at once leaves the tree that marking
// each of them one by one leaves, whatever was marked before, and both answer as a tree built
// outright without the marked positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "gen.hpp"
#include "optimizer/sideindex.hpp"

namespace plankora {
namespace {

// Every position's answer to a spread of size queries, as `first` gives it.
std::vector<size_t> answers(const SideIndex& index, size_t n) {
  std::vector<size_t> out;
  for (size_t from = 0; from <= n; ++from)
    for (double s : {5.0, 20.0, 60.0, 1e9})
      for (double l : {10.0, 40.0, 120.0, 1e9}) out.push_back(index.first(from, s, l));
  return out;
}

// The answers of a tree built outright over the sides with the marked positions taken out, which
// no walk up from a changed leaf has touched.
std::vector<size_t> builtWithout(std::vector<double> s, std::vector<double> l, const std::vector<uint32_t>& marks,
                                 size_t n) {
  for (uint32_t i : marks) s[i] = l[i] = std::numeric_limits<double>::infinity();
  SideIndex outright;
  outright.build(s, l);
  return answers(outright, n);
}

TEST(SideIndex, MarkOnlyLeavesWhatMarkingEachLeaves) {
  // Marked shares from none to all, so that both the leaf-by-leaf and the whole-tree ways run.
  const double shares[] = {0.0, 0.02, 0.5, 0.97, 1.0};
  for (size_t n : {1u, 2u, 7u, 64u, 300u}) {
    testgen::Rng r(static_cast<uint32_t>(n));
    std::vector<double> s(n), l(n);
    for (size_t i = 0; i < n; ++i) {
      const double a = r.len(1, 100), b = r.len(1, 150);
      s[i] = std::min(a, b), l[i] = std::max(a, b);
    }
    SideIndex index;
    index.build(s, l);
    for (double share : shares) {
      std::vector<uint32_t> marks;
      for (size_t i = 0; i < n; ++i)
        if (r.next() < share) marks.push_back(static_cast<uint32_t>(i));
      index.markOnly(marks);
      SideIndex fresh;
      fresh.build(s, l);
      for (uint32_t i : marks) fresh.mark(i);
      EXPECT_EQ(answers(index, n), answers(fresh, n)) << n << " units, marked share " << share;
      EXPECT_EQ(answers(index, n), builtWithout(s, l, marks, n)) << n << " units, marked share " << share;
      // A packing marks what it places; the next one starts from that.
      if (marks.size() < n) {
        const size_t placed = marks.empty() ? 0 : (marks.back() + 1) % n;
        index.mark(placed);
        fresh.mark(placed);
        EXPECT_EQ(answers(index, n), answers(fresh, n)) << n << " units, marked share " << share;
        std::vector<uint32_t> withPlaced = marks;
        withPlaced.push_back(static_cast<uint32_t>(placed));
        EXPECT_EQ(answers(index, n), builtWithout(s, l, withPlaced, n)) << n << " units, marked share " << share;
      }
    }
    index.unmarkAll();
    SideIndex whole;
    whole.build(s, l);
    EXPECT_EQ(answers(index, n), answers(whole, n)) << n << " units, all unmarked";
  }
}

// A unit's sides are the least shorter and the least longer side over its orientations that have
// no NaN side, to the bit (signed zeros too), whether its second orientation is the first turned
// or not; the infinity when none is left.
TEST(SideIndex, SidesAreTheLeastOverTheOrientationsWithoutNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<Orientation> orients;
    double s, l;
  };
  const Case cases[] = {
      {"turned", {{60, 20, false}, {20, 60, true}}, 20, 60},
      {"turned, taller first", {{20, 60, false}, {60, 20, true}}, 20, 60},
      {"one way", {{60, 20, false}}, 20, 60},
      {"two not turned", {{60, 20, false}, {30, 50, true}}, 20, 50},
      {"a zero side and its turn", {{0.0, 5, false}, {5, -0.0, true}}, 0.0, 5},
      {"a negative zero first", {{-0.0, 5, false}, {5, 0.0, true}}, -0.0, 5},
      {"a NaN side", {{nan, 20, false}, {20, nan, true}}, inf, inf},
      {"a NaN side in the second", {{60, 20, false}, {20, nan, true}}, 20, 60},
      {"none", {}, inf, inf},
  };
  for (const Case& c : cases) {
    Unit u;
    u.orients = c.orients;
    double s = 0, l = 0;
    SideIndex::sidesOf(u, s, l);
    EXPECT_TRUE(sameBits(s, c.s) && sameBits(l, c.l)) << c.name << ": " << s << " x " << l;
  }
}

}  // namespace
}  // namespace plankora
