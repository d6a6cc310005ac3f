// SPDX-License-Identifier: MIT
#include "numbers/trig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "testing/numbers_support.h"

namespace zeda::trig {
namespace {

using testing::Digest;
using testing::random_argument;
using testing::show;
using x87::Bits;

// Each row pairs a function with one input and its exact result; all are compared through show,
// with the row's name printed on a mismatch.
TEST(Trig, SpecialArguments) {
  const Bits one{x87::kIntegerBit, x87::kBias};
  const Bits half_pi{0xc90fdaa22168c235, x87::kBias};  // pi/2 rounded to 64 bits
  // Just under 2^-39, so x^2/6 is about 2^-80 and vanishes far below half a unit in the last of 64
  // bits: sine and arctangent must give x back. The cosine, 1 - x^2/2, likewise rounds to 1.
  const Bits tiny{0xfedcba9876543210, x87::kBias - 40};
  // A zero exponent field with the sign bit set and bit 63 clear: a negative subnormal, which sine
  // must return unchanged.
  const Bits subnormal{0x0000000012345678, 0x8000};
  const struct {
    const char* what;
    Bits (*f)(Bits);
    Bits x;
    Bits expected;
  } cases[] = {
      {"sin +0", sine, x87::signed_zero(false), x87::signed_zero(false)},
      {"sin -0", sine, x87::signed_zero(true), x87::signed_zero(true)},
      {"sin of a tiny number is itself", sine, tiny, tiny},
      {"sin of a subnormal", sine, subnormal, subnormal},
      {"sin inf", sine, x87::infinity(false), x87::kIndefinite},
      {"cos -0", cosine, x87::signed_zero(true), one},
      {"cos of a tiny number", cosine, tiny, one},
      {"cos -inf", cosine, x87::infinity(true), x87::kIndefinite},
      {"atan -0", arctangent, x87::signed_zero(true), x87::signed_zero(true)},
      {"atan of a tiny number", arctangent, x87::negated(tiny), x87::negated(tiny)},
      {"atan inf", arctangent, x87::infinity(false), half_pi},
      {"atan -inf", arctangent, x87::infinity(true), x87::negated(half_pi)},
      {"atan of the largest", arctangent, {~std::uint64_t{0}, 0x7ffe}, half_pi},
      {"atan 1", arctangent, one, {0xc90fdaa22168c235, x87::kBias - 1}},
      {"sin of a quiet NaN keeps it",
       sine,
       {0xc000000000000123, 0x7fff},
       {0xc000000000000123, 0x7fff}},
      {"cos of a signalling NaN quiets it",
       cosine,
       {0x8000000000000123, 0xffff},
       {0xc000000000000123, 0xffff}},
  };
  for (const auto& c : cases) EXPECT_EQ(show(c.f(c.x)), show(c.expected)) << c.what;
}

// The same bits on every CPU: digests of the results on seeded arguments, recorded
// on x86-64 once the MPFR tests passed there.
TEST(Trig, GivesTheSameBitsOnEveryCpu) {
  // The C++ standard fixes the sequence of mt19937_64, so a seed means the same draws everywhere.
  // The digests hold for this seed, this loop count and these ranges; a change to one needs new
  // recordings.
  std::mt19937_64 rng(13);
  Digest sines;
  Digest cosines;
  Digest arctangents;
  for (int i = 0; i < 100'000; ++i) {
    const Bits x = i % 3 == 0   ? random_argument(rng, -34, 4)
                   : i % 3 == 1 ? random_argument(rng, 5, 16383)
                                : random_argument(rng, -3, 3);
    // One digest for each function, so that a mismatch tells which one changed.
    sines.add(sine(x));
    cosines.add(cosine(x));
    arctangents.add(arctangent(x));
  }
  EXPECT_EQ(sines.value(), 0xb8100680051ea4e0ull) << std::hex << sines.value();
  EXPECT_EQ(cosines.value(), 0xf00ccca2359c4e59ull) << std::hex << cosines.value();
  EXPECT_EQ(arctangents.value(), 0xaa559504d4b1000cull) << std::hex << arctangents.value();
}

}  // namespace
}  // namespace zeda::trig
