/*
 * Checks that roundHalfUp sends halves upward, so -2.5 gives -2 and 2.5 gives 3.
 */
#include <gtest/gtest.h>

#include "units/tolerances.hpp"

TEST(RoundHalfUp, MatchesThePage) {
  struct Case { double in, out; };
  for (auto c : {Case{2.5, 3}, Case{-2.5, -2}, Case{-0.5, 0}, Case{1.49, 1}, Case{-1.51, -2}})
    EXPECT_EQ(plankora::roundHalfUp(c.in), c.out) << c.in;
}
