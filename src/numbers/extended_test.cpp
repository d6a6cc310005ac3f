// SPDX-License-Identifier: MIT
#include "numbers/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <type_traits>

namespace zeda {
namespace {

std::uint64_t float_bits(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

x87::Bits bits_of_extended(Extended x) {
#ifdef ZEDA_NATIVE_EXTENDED
  return bits_of(x);
#else
  return x.bits();
#endif
}

// The formulas of the figures read the same with either type, and give the x87's
// results with either.
TEST(Extended, FormulasReadAsWrittenAndRoundLikeTheX87) {
  const Extended one = 1;
  // Through a 113-bit significand this would round twice and give exactly 1.
  const Extended sum = one + (Extended(0x1p-64) + Extended(0x1p-120));
  EXPECT_EQ(bits_of_extended(sum), (x87::Bits{0x8000000000000001, 0x3fff}));

  const Extended pi_value = 3.14159274f;
  EXPECT_EQ(bits_of_extended(2 * pi_value), (x87::Bits{0xc90fdb0000000000, 0x4001}));
  // 0.01f is a little above 0.01: times 200 it is 2 - 6e-8 before the store.
  EXPECT_EQ(bits_of_extended(0.01f * Extended(200)), (x87::Bits{0xffffffa000000000, 0x3fff}));
  const Extended step = 5;
  EXPECT_EQ(float_bits(static_cast<float>(step / 10)), float_bits(0.5f));
  EXPECT_TRUE(step > 4 && !(step > 5) && step >= 5 && step != 0);
  // 1/3 with a 64-bit significand, rounded once to float.
  EXPECT_EQ(float_bits(static_cast<float>(one / 3)), 0x3eaaaaabu);
  EXPECT_EQ(bits_of_extended(sqrt(Extended(2))), (x87::Bits{0xb504f333f9de6484, 0x3fff}));
  EXPECT_EQ(bits_of_extended(fabs(Extended(-2))), bits_of_extended(Extended(2)));
  EXPECT_EQ(static_cast<long>(nearbyint(Extended(2.5))), 2);
  EXPECT_EQ(static_cast<long>(nearbyint(Extended(159.5))), 160);
  EXPECT_EQ(static_cast<long>(ceil(Extended(2.25))), 3);
}

TEST(Extended, SineCosineAndArctangentAreTheProgramsOwn) {
  // Correctly rounded values (GNU MPFR at 64 bits).
  EXPECT_EQ(bits_of_extended(sin(Extended(1))), (x87::Bits{0xd76aa47848677021, 0x3ffe}));
  EXPECT_EQ(bits_of_extended(cos(Extended(1))), (x87::Bits{0x8a51407da8345c92, 0x3ffe}));
  EXPECT_EQ(bits_of_extended(atan(Extended(1))), (x87::Bits{0xc90fdaa22168c235, 0x3ffe}));
  const Extended twist = 0.25f;
  const Extended offset = 3;
  EXPECT_EQ(bits_of_extended(sin(twist) * offset), bits_of_extended(offset * sin(twist)));
}

// The version line names the arithmetic the figures are really computed with: the
// name goes with the type chosen, whichever way the build chose it.
TEST(Extended, NamesTheArithmeticItComputesWith) {
  const bool native = std::is_same_v<Extended, long double>;
  EXPECT_NE(native, (std::is_same_v<Extended, SoftExtended>));
  EXPECT_EQ(kExtendedArithmetic, native ? "native x87" : "software");
  // Only a long double of 64 significand bits is the x87's own.
  EXPECT_TRUE(!native || LDBL_MANT_DIG == 64);
}

}  // namespace
}  // namespace zeda
