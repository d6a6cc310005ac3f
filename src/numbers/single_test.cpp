// SPDX-License-Identifier: MIT
#include "numbers/single.h"

#include <gtest/gtest.h>

namespace zeda {
namespace {

TEST(Single, ExpressionsRoundOnlyWhenStored) {
  const Single one = 1;
  const Single half_ulp = 0x1p-24f;
  const Single tiny = 0x1p-60f;
  // Rounded at each step, 1 + 2^-24 would tie back to 1; with a 64-bit significand
  // the sum keeps 2^-60 and the store rounds up.
  const Single sum = one + half_ulp + tiny;
  EXPECT_EQ(sum.bits(), 0x3f800001u);
  Single stepwise = one + half_ulp;
  stepwise = stepwise + tiny;
  EXPECT_EQ(stepwise.bits(), 0x3f800000u);
  EXPECT_EQ(Single(one / 3).bits(), 0x3eaaaaabu);
}

TEST(Single, TakesWholeNumbersAndConstantsAndComparesAsExtended) {
  Single s = 3;
  EXPECT_EQ(s.bits(), 0x40400000u);
  s = 0.1;  // the double nearest 0.1, rounded once to float
  EXPECT_EQ(s.bits(), 0x3dcccccdu);
  s = 16777217;  // 2^24 + 1 ties to even
  EXPECT_EQ(s.bits(), 0x4b800000u);
  EXPECT_TRUE(s > 16777215 && s == 16777216 && !(s < 16777216));
  const Single third = Extended(1) / 3;
  // 3 times the float nearest 1/3 is 1 + 2^-25: unequal to 1 until it is stored.
  EXPECT_FALSE(third * 3 == 1);
  EXPECT_TRUE(Single(third * 3) == 1);
}

}  // namespace
}  // namespace zeda
