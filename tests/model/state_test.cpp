/*
 * Checks, by exact equality, every constant SETCON sets on a fresh ModelState, including PI and
 * EPSCUB, which are float values widened to double.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "state.hpp"

// The derived Skyrme coefficients must come out as exactly these doubles.
TEST(ModelState, ConstantsAreTheListedDoubles) {
  ModelState s;
  SETCON(s);
  EXPECT_EQ(s.C0A, -2764.0249999999996);
  EXPECT_EQ(s.C0B, 1560.55);
  EXPECT_EQ(s.C1A, 68.75);
  EXPECT_EQ(s.C1B, -68.125);
  EXPECT_EQ(s.C2A, 85.3125);
  EXPECT_EQ(s.C2B, -34.21875);
  EXPECT_EQ(s.C3A, 1299.5833333333333);
  EXPECT_EQ(s.C3B, -649.7916666666666);
  EXPECT_EQ(s.PI, static_cast<double>(static_cast<float>(M_PI)));
  EXPECT_EQ(s.EPSCUB, static_cast<double>(1e-4f));
  // std::signbit also holds for -0.0, so this passes whether X1 is negative zero or any negative
  // value.
  EXPECT_TRUE(std::signbit(s.X1));
  EXPECT_EQ(s.ALPHA, 0.166667);
}
