// SPDX-License-Identifier: MIT
#include "numbers/soft_extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numbers/extended.h"
#include "testing/numbers_support.h"

namespace zeda {
namespace {

using testing::Digest;
using testing::show;
using x87::Bits;

// Checks the software arithmetic in two ways: tables of worked bit patterns, and seeded random
// operands whose results are held against the x87's. A pattern stands for significand *
// 2^(exponent - 0x3fff - 63), and results are mostly judged by their bits, so the sign of a zero
// and the payload of a NaN count. Operands feeds the random tests from one generator, so the seed
// and the exact sequence of draws decide every operand. The digest test runs on every CPU; the
// tests after it need a long double with a 64-bit significand and compare with the hardware
// directly.
constexpr Bits bits(std::uint16_t sign_exponent, std::uint64_t significand) {
  // The struct takes the significand first, the reverse of this helper's parameters.
  return {significand, sign_exponent};
}
// Wraps the pattern as it is, with no conversion or rounding, so NaN payloads and subnormals reach
// the operation under test untouched.
SoftExtended soft(Bits b) { return SoftExtended::from_bits(b); }

// Operands that reach the corners of the rounding: sparse and dense significands
// (ties, and sticky bits that alignment shifts out), exponents close together
// (cancellation) and far apart, subnormals, the edges of the range, and a few
// zeros, infinities and NaNs.
class Operands {
 public:
  // Equal seeds give equal operands on every platform, because the standard fixes the output of
  // mt19937_64.
  explicit Operands(std::uint64_t seed) : rng_(seed) {}

  // Picks one of six bit patterns, each with the integer bit set, as a normal number requires. Two
  // draws are made whatever the shape. Another draw, or a changed order, would alter every later
  // operand and with it the digests recorded below.
  std::uint64_t significand() {
    const std::uint64_t r = rng_();
    switch (rng_() % 6) {
      case 0:
        return r | x87::kIntegerBit;
      case 1:
        // Two or three bits in all, as the two lower positions may coincide. Positions 0 and 62
        // give 0xc000000000000001.
        return x87::kIntegerBit | (std::uint64_t{1} << (r % 63)) |
               (std::uint64_t{1} << ((r >> 8) % 63));
      case 2: {
        const int low = static_cast<int>(r % 63);
        // The run of ones ends between low and bit 63, so high is never below low.
        const int high = low + static_cast<int>((r >> 8) % (64 - low));
        // A run reaching bit 63 needs its own branch, since high + 1 would be 64 and a shift by
        // the full width is undefined. With low 2 and high 4 the other branch gives 31 & ~3 = 28,
        // which is bits 2 to 4.
        const std::uint64_t run =
            high >= 63 ? ~std::uint64_t{0} << low
                       : ((std::uint64_t{1} << (high + 1)) - 1) & (~std::uint64_t{0} << low);
        return run | x87::kIntegerBit;
      }
      case 3:
        // Only bits 0 to 62 can be cleared, so the integer bit survives. Clearing bit 0 gives
        // 0xfffffffffffffffe.
        return ~(std::uint64_t{1} << (r % 63));
      case 4:
        // The leading bit, a gap of zeros, then a tail of random bits. A shift of 63 leaves at
        // most bit 0 of the tail, the case where one distant bit decides a rounding.
        return x87::kIntegerBit | (r >> (1 + (r % 63)));
      default:
        // Random bits at the top and zeros below. The larger the shift, the shorter the
        // significand, so exact results and ties turn up often.
        return x87::kIntegerBit | (r << (r % 64));
    }
  }

  // A finite nonzero number with biased exponent `biased` (0: subnormal).
  Bits finite(int biased) {
    std::uint64_t m = significand();
    // Exponent 0 goes with a clear integer bit. The random shift then spreads subnormals over all
    // magnitudes, and a significand that ends up empty becomes 1 so that the promise of a nonzero
    // number holds.
    if (biased <= 0) {
      biased = 0;
      m = (m & ~x87::kIntegerBit) >> (rng_() % 64);
      if (m == 0) m = 1;
    }
    const auto sign = static_cast<std::uint16_t>((rng_() & 1) != 0 ? 0x8000 : 0);
    return bits(static_cast<std::uint16_t>(sign | biased), m);
  }

  Bits special() {
    // One draw per statement: the order of a call's arguments is the compiler's.
    const std::uint64_t kind = rng_() % 4;
    const bool negative = (rng_() & 1) != 0;
    // Dropping two bits keeps the payload in bits 0 to 61, clear of the integer and quiet bits, so
    // it can't turn a signalling NaN into a quiet one.
    const std::uint64_t payload = rng_() >> 2;
    const std::uint16_t nan_sign_exponent = negative ? 0xffff : 0x7fff;
    switch (kind) {
      case 0:
        return x87::signed_zero(negative);
      case 1:
        return x87::infinity(negative);
      case 2:  // quiet NaN
        return bits(nan_sign_exponent, x87::kIntegerBit | x87::kQuietBit | payload);
      default:  // signalling NaN
        // The lowest bit is forced on because a payload of 0 would leave the pattern of an
        // infinity.
        return bits(nan_sign_exponent, x87::kIntegerBit | payload | 1);
    }
  }

  // Chooses a biased exponent from 0 to 0x7ffe, never the 0x7fff of infinities and NaNs. The low
  // digits of r choose the band and r >> 8 the place in it, so one draw serves both. The default
  // takes two fifths of the draws and covers the whole normal range.
  int exponent() {
    const std::uint64_t r = rng_();
    switch (r % 5) {
      case 0:
        // Within about 80 powers of two of 1, where sums of two such operands often overlap.
        return static_cast<int>(x87::kBias - 80 + (r >> 8) % 160);
      case 1:
        // A result of 0 makes finite() build a subnormal.
        return static_cast<int>((r >> 8) % 140);  // near and below the smallest normal
      case 2:
        return 0x7ffe - static_cast<int>((r >> 8) % 140);  // near overflow
      default:
        return 1 + static_cast<int>((r >> 8) % 0x7ffe);
    }
  }

  // One operand, or the second of a pair near `first` in exponent.
  Bits one() { return rng_() % 64 == 0 ? special() : finite(exponent()); }
  // Gives the second operand of a pair. Independent exponents would nearly always lie too far
  // apart for a sum to round in an interesting way, so this one usually stays within 70 of the
  // first.
  Bits near(Bits first) {
    if (rng_() % 64 == 0) return special();
    const int biased = first.sign_exponent & 0x7fff;
    // An infinity or NaN has no useful neighbourhood, so its partner gets an unrelated exponent,
    // as does one pair in eight otherwise.
    if (biased == 0x7fff || rng_() % 8 == 0) return finite(exponent());
    // From -70 to 70, a little more than the 64 bits of a significand, so the smaller operand may
    // overlap the larger, just touch its last bit or lie wholly below it.
    const int delta = static_cast<int>(rng_() % 141) - 70;
    // The clamp keeps the exponent finite at both ends: 10 with a delta of -30 becomes 0, a
    // subnormal, and nothing reaches 0x7fff.
    return finite(std::clamp(biased + delta, 0, 0x7ffe));
  }

  // Draws from the same generator as the operands, so each call also moves on the operands that
  // follow.
  std::uint64_t raw() { return rng_(); }

 private:
  std::mt19937_64 rng_;
};

// A table row of a worked value: the operation on a and b gives `expected`, exactly.
struct Case {
  const char* what;
  Bits a;
  Bits b;
  Bits expected;
};

// 2^63 * 2^(0 - 63) = 1. The last bit of 1 is therefore worth 2^-63, and 2^-64 (exponent 0x3fbf)
// is the tie used in the tables.
constexpr Bits kOne = bits(0x3fff, 0x8000000000000000);
// Exponents 0 and 1 share one scale. This is 2^-16382 and the next constant 2^-16445, the last bit
// of that scale.
constexpr Bits kSmallestNormal = bits(0x0001, 0x8000000000000000);
constexpr Bits kSmallestSubnormal = bits(0x0000, 1);
constexpr Bits kLargest = bits(0x7ffe, 0xffffffffffffffff);

// Compares the shown bits rather than the numbers: under operator== a NaN result would never match
// its expected row, and -0 would pass for +0.
void expect_cases(const Case* cases, std::size_t count,
                  SoftExtended (*op)(SoftExtended, SoftExtended)) {
  for (std::size_t i = 0; i < count; ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(show(op(soft(c.a), soft(c.b)).bits()), show(c.expected)) << c.what;
  }
}

// Plain functions with one signature, since expect_cases takes a function pointer and the random
// tests take a callable.
SoftExtended add(SoftExtended a, SoftExtended b) { return a + b; }
SoftExtended subtract(SoftExtended a, SoftExtended b) { return a - b; }
SoftExtended multiply(SoftExtended a, SoftExtended b) { return a * b; }
SoftExtended divide(SoftExtended a, SoftExtended b) { return a / b; }

// The overflow rows follow from the last bit of kLargest, which is worth 2^(0x7fbf - 0x3fff). An
// addend of exponent 0x7fbe is exactly half of it, and the tie goes to the even side, which is
// past the range. The next row's addend is a hair under half and changes nothing.
TEST(SoftExtended, SumsRoundOnceToNearestEven) {
  const Case cases[] = {
      // 2^-64 + 2^-120 is exact; added to 1 it is just above the tie and rounds up.
      {"1 + (2^-64 + 2^-120)", kOne, bits(0x3fbf, 0x8000000000000100),
       bits(0x3fff, 0x8000000000000001)},
      {"tie to even, down", kOne, bits(0x3fbf, 0x8000000000000000), kOne},
      {"tie to even, up", bits(0x3fff, 0x8000000000000001), bits(0x3fbf, 0x8000000000000000),
       bits(0x3fff, 0x8000000000000002)},
      {"sticky bit shifted out decides", kOne, bits(0x3fbf, 0x8000000000000001),
       bits(0x3fff, 0x8000000000000001)},
      {"far smaller addend", kOne, bits(0x3f00, 0xffffffffffffffff), kOne},
      {"carry into a new exponent", bits(0x3fff, 0xffffffffffffffff),
       bits(0x3fc0, 0x8000000000000000), bits(0x4000, 0x8000000000000000)},
      {"overflow to infinity", kLargest, bits(0x7fbe, 0x8000000000000000), x87::infinity(false)},
      {"largest stays below the tie", kLargest, bits(0x7fbd, 0xffffffffffffffff), kLargest},
      {"two subnormals make a normal", bits(0x0000, 0x4000000000000000),
       bits(0x0000, 0x4000000000000000), kSmallestNormal},
      {"-0 + -0", x87::signed_zero(true), x87::signed_zero(true), x87::signed_zero(true)},
      {"-0 + +0", x87::signed_zero(true), x87::signed_zero(false), x87::signed_zero(false)},
      {"x + -x is +0", bits(0xc005, 0x9000000000000001), bits(0x4005, 0x9000000000000001),
       x87::signed_zero(false)},
      {"inf + -inf", x87::infinity(false), x87::infinity(true), x87::kIndefinite},
      {"a NaN passes through, quieted", kOne, bits(0x7fff, 0x8000000000000005),
       bits(0x7fff, 0xc000000000000005)},
      {"of two NaNs the quiet one", bits(0x7fff, 0xa000000000000000),
       bits(0xffff, 0xc000000000000001), bits(0xffff, 0xc000000000000001)},
      {"of two quiet NaNs the larger significand", bits(0xffff, 0xc000000000000009),
       bits(0x7fff, 0xc000000000000008), bits(0xffff, 0xc000000000000009)},
      {"of two equal NaNs the positive one", bits(0xffff, 0xc000000000000123),
       bits(0x7fff, 0xc000000000000123), bits(0x7fff, 0xc000000000000123)},
  };
  expect_cases(cases, std::size(cases), add);
}

// Just below 1 the spacing halves to 2^-64, so the tie lies at 2^-65, exponent 0x3fbe. Subtracting
// exactly that returns the even neighbour 1, while one more bit at the far end of the subtrahend
// must tip the result to 1 - 2^-64.
TEST(SoftExtended, DifferencesKeepTheBitsThatCancellationExposes) {
  const Case cases[] = {
      // Just below the tie between 1 - 2^-64 and 1: only the sticky bit says so.
      {"sticky borrow", kOne, bits(0x3fbe, 0x8000000000000001), bits(0x3ffe, 0xffffffffffffffff)},
      {"exact tie below 1", kOne, bits(0x3fbe, 0x8000000000000000), kOne},
      {"cancellation is exact", bits(0x3fff, 0x8000000000000001), kOne,
       bits(0x3fc0, 0x8000000000000000)},
      {"cancellation to a subnormal", bits(0x0001, 0x8000000000000001), kSmallestNormal,
       kSmallestSubnormal},
      {"smaller minus larger", kOne, bits(0x4000, 0x8000000000000000),
       bits(0xbfff, 0x8000000000000000)},
      {"x - x is +0", bits(0x8123, 0xabcdef0123456789), bits(0x8123, 0xabcdef0123456789),
       x87::signed_zero(false)},
  };
  expect_cases(cases, std::size(cases), subtract);
}

// The row that rounds up to a normal works out as (2^63 - 1)(1 + 2^-63) = 2^63 - 2^-63 in units of
// the smallest subnormal. That rounds to 2^63, which sets the integer bit, so the exponent field
// must change from 0 to 1 after the rounding.
TEST(SoftExtended, ProductsAndQuotientsRoundOnce) {
  const Case products[] = {
      {"(1 + 2^-63)^2 rounds the 2^-126 away", bits(0x3fff, 0x8000000000000001),
       bits(0x3fff, 0x8000000000000001), bits(0x3fff, 0x8000000000000002)},
      {"(1 + 2^-32)^2 ties to even, down", bits(0x3fff, 0x8000000080000000),
       bits(0x3fff, 0x8000000080000000), bits(0x3fff, 0x8000000100000000)},
      {"(1 + 2^-32)(1 + 3 2^-32) ties to even, up", bits(0x3fff, 0x8000000080000000),
       bits(0x3fff, 0x8000000180000000), bits(0x3fff, 0x8000000200000002)},
      {"(2 - 2^-63)^2", bits(0x3fff, 0xffffffffffffffff), bits(0x3fff, 0xffffffffffffffff),
       bits(0x4000, 0xfffffffffffffffe)},
      {"half the smallest normal is subnormal", kSmallestNormal, bits(0x3ffe, 0x8000000000000000),
       bits(0x0000, 0x4000000000000000)},
      {"half the smallest subnormal ties to 0", kSmallestSubnormal,
       bits(0x3ffe, 0x8000000000000000), x87::signed_zero(false)},
      {"three quarters of the smallest subnormal", kSmallestSubnormal,
       bits(0x3ffe, 0xc000000000000000), kSmallestSubnormal},
      {"1.5 smallest subnormals tie to 2", bits(0x0000, 3), bits(0x3ffe, 0x8000000000000000),
       bits(0x0000, 2)},
      {"subnormal rounds up to the smallest normal", bits(0x0000, 0xffffffffffffffff >> 1),
       bits(0x3fff, 0x8000000000000001), kSmallestNormal},
      {"overflow", kLargest, bits(0x4000, 0x8000000000000000), x87::infinity(false)},
      {"sign of a zero product", x87::signed_zero(true), kOne, x87::signed_zero(true)},
      {"0 * inf", x87::signed_zero(false), x87::infinity(false), x87::kIndefinite},
  };
  expect_cases(products, std::size(products), multiply);
  const Case quotients[] = {
      {"1 / 3", kOne, bits(0x4000, 0xc000000000000000), bits(0x3ffd, 0xaaaaaaaaaaaaaaab)},
      {"2 / 3", bits(0x4000, 0x8000000000000000), bits(0x4000, 0xc000000000000000),
       bits(0x3ffe, 0xaaaaaaaaaaaaaaab)},
      {"1 / (1 + 2^-63)", kOne, bits(0x3fff, 0x8000000000000001), bits(0x3ffe, 0xfffffffffffffffe)},
      {"smallest normal / 4 is subnormal", kSmallestNormal, bits(0x4001, 0x8000000000000000),
       bits(0x0000, 0x2000000000000000)},
      {"overflow", kLargest, bits(0x3ffe, 0x8000000000000000), x87::infinity(false)},
      {"1 / -0", kOne, x87::signed_zero(true), x87::infinity(true)},
      {"0 / 0", x87::signed_zero(false), x87::signed_zero(false), x87::kIndefinite},
  };
  expect_cases(quotients, std::size(quotients), divide);
}

// An odd power of two is moved under the root, so both parities need rows. The smallest subnormal
// is 2^-16445 = 2 * 2^-16446, whose root is sqrt(2) * 2^-8223. Its exponent field is 16383 - 8223
// = 0x1fe0, and its significand is that of the root of 2.
TEST(SoftExtended, SquareRootsRoundUpWhereTheRemainderSaysSo) {
  const struct {
    const char* what;
    Bits x;
    Bits expected;
  } cases[] = {
      {"4", bits(0x4001, 0x8000000000000000), bits(0x4000, 0x8000000000000000)},
      {"2", bits(0x4000, 0x8000000000000000), bits(0x3fff, 0xb504f333f9de6484)},
      // 1 + 2^-63: the root 1 + 2^-64 - 2^-129 is just below the tie.
      {"significand 2^63 + 1, even exponent", bits(0x3fff, 0x8000000000000001), kOne},
      {"significand 2^63 + 1, odd exponent", bits(0x4000, 0x8000000000000001),
       bits(0x3fff, 0xb504f333f9de6485)},
      // 1 - 2^-64: the root 1 - 2^-65 - 2^-131 is just below the tie.
      {"significand 2^64 - 1, even exponent", bits(0x3ffe, 0xffffffffffffffff),
       bits(0x3ffe, 0xffffffffffffffff)},
      {"significand 2^64 - 1, odd exponent", bits(0x3fff, 0xffffffffffffffff),
       bits(0x3fff, 0xb504f333f9de6484)},
      {"smallest subnormal", kSmallestSubnormal, bits(0x1fe0, 0xb504f333f9de6484)},
      {"largest", kLargest, bits(0x5ffe, 0xffffffffffffffff)},
      {"-0", x87::signed_zero(true), x87::signed_zero(true)},
      {"-1", bits(0xbfff, 0x8000000000000000), x87::kIndefinite},
      {"inf", x87::infinity(false), x87::infinity(false)},
  };
  for (const auto& c : cases) EXPECT_EQ(show(sqrt(soft(c.x)).bits()), show(c.expected)) << c.what;
}

// Each target must be rounded straight from the extended value. For 1 + 2^-24 + 2^-63, a detour
// through double would drop the 2^-63 and leave a tie, giving the float 0x3f800000 where
// 0x3f800001 is right.
TEST(SoftExtended, ConvertsToFloatAndDoubleWithOneRounding) {
  const struct {
    const char* what;
    Bits x;
    std::uint32_t as_float;
    std::uint64_t as_double;
  } cases[] = {
      {"1", kOne, 0x3f800000, 0x3ff0000000000000},
      {"1 + 2^-24: float tie to even", bits(0x3fff, 0x8000008000000000), 0x3f800000,
       0x3ff0000010000000},
      {"1 + 2^-24 + 2^-63", bits(0x3fff, 0x8000008000000001), 0x3f800001, 0x3ff0000010000000},
      {"1 + 2^-53 + 2^-63: double sticky", bits(0x3fff, 0x8000000000000401), 0x3f800000,
       0x3ff0000000000001},
      {"largest float + half an ulp ties to inf", bits(0x407e, 0xffffff8000000000), 0x7f800000,
       0x47efffffF0000000},
      {"just below that tie", bits(0x407e, 0xffffff7fffffffff), 0x7f7fffff, 0x47effffff0000000},
      {"float subnormal 2^-149", bits(0x3f6a, 0x8000000000000000), 0x00000001, 0x36a0000000000000},
      {"2^-150 ties to 0", bits(0x3f69, 0x8000000000000000), 0x00000000, 0x3690000000000000},
      {"2^-150 + tiny rounds up", bits(0x3f69, 0x8000000000000001), 0x00000001, 0x3690000000000000},
      {"double subnormal rounding", bits(0x3bcd, 0xc000000000000000), 0x00000000,
       0x0000000000000002},
      {"below every double", bits(0x0001, 0x8000000000000000), 0x00000000, 0x0000000000000000},
      {"-inf", x87::infinity(true), 0xff800000, 0xfff0000000000000},
      {"indefinite", x87::kIndefinite, 0xffc00000, 0xfff8000000000000},
  };
  for (const auto& c : cases) {
    const auto f = static_cast<float>(soft(c.x));
    const auto d = static_cast<double>(soft(c.x));
    std::uint32_t fw;
    std::uint64_t dw;
    // The words are compared because the last row yields a NaN, which equals nothing as a float,
    // and because signs of zeros matter.
    std::memcpy(&fw, &f, sizeof fw);
    std::memcpy(&dw, &d, sizeof dw);
    EXPECT_EQ(fw, c.as_float) << c.what;
    EXPECT_EQ(dw, c.as_double) << c.what;
  }
}

// Widening only appends zero bits: 0.1f keeps its 24 bits 0xcccccd at the top of the significand,
// so it differs from 0.1.
TEST(SoftExtended, ConvertsFromFloatsAndIntegersExactly) {
  EXPECT_EQ(SoftExtended(1.0f).bits(), kOne);
  EXPECT_EQ(SoftExtended(0.1f).bits(), bits(0x3ffb, 0xcccccd0000000000));
  EXPECT_EQ(SoftExtended(0.1).bits(), bits(0x3ffb, 0xccccccccccccd000));
  // Subnormal floats and doubles are normal numbers here and must be normalised: 2^-149 has
  // exponent field 0x3fff - 149 = 0x3f6a.
  EXPECT_EQ(SoftExtended(std::numeric_limits<float>::denorm_min()).bits(),
            bits(0x3f6a, 0x8000000000000000));
  EXPECT_EQ(SoftExtended(std::numeric_limits<double>::denorm_min()).bits(),
            bits(0x3bcd, 0x8000000000000000));
  EXPECT_EQ(SoftExtended(-0.0).bits(), x87::signed_zero(true));
  // The magnitude 2^63 doesn't fit an int64, so the converting constructor negates in unsigned
  // arithmetic, where 0 - 2^63 is again 2^63.
  EXPECT_EQ(SoftExtended(std::numeric_limits<std::int64_t>::min()).bits(),
            bits(0xc03e, 0x8000000000000000));
  EXPECT_EQ(SoftExtended(std::numeric_limits<std::uint64_t>::max()).bits(),
            bits(0x403e, 0xffffffffffffffff));
  EXPECT_EQ(SoftExtended(-3).bits(), bits(0xc000, 0xc000000000000000));
  EXPECT_EQ(SoftExtended(0).bits(), x87::signed_zero(false));
  EXPECT_EQ(static_cast<std::int64_t>(soft(bits(0xc03e, 0x8000000000000000))),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(static_cast<std::int64_t>(soft(bits(0x403e, 0x8000000000000000))),
            std::numeric_limits<std::int64_t>::min())
      << "2^63 is out of range: the integer indefinite";
  EXPECT_EQ(static_cast<int>(soft(bits(0xc000, 0xf000000000000000))), -3) << "-3.75 truncates";
  // 1 - 2^-64 is the largest number below 1. Truncation gives 0, where rounding first would give
  // 1.
  EXPECT_EQ(static_cast<long>(soft(bits(0x3ffe, 0xffffffffffffffff))), 0);
}

// The expected values are compared as bits too, so rounding -0.5 or -1e-300 up has to keep the
// sign and give -0.
TEST(SoftExtended, RoundsToIntegers) {
  const struct {
    double x, nearest, up, down;
  } cases[] = {
      {0.5, 0, 1, 0},
      {1.5, 2, 2, 1},
      {2.5, 2, 3, 2},
      {-2.5, -2, -2, -3},
      {-0.5, -0.0, -0.0, -1},
      {0.49999999999999994, 0, 1, 0},
      {1e-300, 0, 1, 0},
      {-1e-300, -0.0, -0.0, -1},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearbyint(SoftExtended(c.x)).bits(), SoftExtended(c.nearest).bits()) << c.x;
    EXPECT_EQ(ceil(SoftExtended(c.x)).bits(), SoftExtended(c.up).bits()) << c.x;
    EXPECT_EQ(floor(SoftExtended(c.x)).bits(), SoftExtended(c.down).bits()) << c.x;
  }
  // 2^62 + 0.5 and 2^63 - 0.5: the last fractions the format can hold.
  EXPECT_EQ(nearbyint(soft(bits(0x403d, 0x8000000000000001))).bits(),
            bits(0x403d, 0x8000000000000000));
  // A tie between 2^63 - 1 and 2^63. The even side is above, so the carry runs through all 64 bits
  // into a new exponent.
  EXPECT_EQ(nearbyint(soft(bits(0x403d, 0xffffffffffffffff))).bits(),
            bits(0x403e, 0x8000000000000000));
}

TEST(SoftExtended, ComparesLikeIeee) {
  const SoftExtended nan = soft(x87::kIndefinite);
  const SoftExtended zero = 0;
  const SoftExtended negative_zero = -0.0;
  EXPECT_TRUE(zero == negative_zero);
  EXPECT_FALSE(negative_zero < zero);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < zero || nan > zero || nan <= zero || nan >= zero);
  // The header declares no operator!=. C++20 forms it as the negation of ==, which gives true for
  // NaNs as IEEE asks.
  EXPECT_TRUE(nan != nan);
  EXPECT_TRUE(soft(kSmallestSubnormal) > zero);
  // Neighbours on either side of the step from exponent 0 to 1.
  EXPECT_TRUE(soft(kSmallestNormal) > soft(bits(0x0000, 0xffffffffffffffff >> 1)));
  // For two negative numbers the order of the magnitudes is reversed.
  EXPECT_TRUE(SoftExtended(-2) < SoftExtended(-1));
  EXPECT_TRUE(soft(x87::infinity(true)) < soft(bits(0xfffe, 0xffffffffffffffff)));
  // The plain integers convert implicitly, which works because the comparison operators aren't
  // templates.
  EXPECT_TRUE(SoftExtended(3) >= 3 && SoftExtended(3) <= 3 && SoftExtended(3) != 4);
}

enum class Op { kAdd, kSubtract, kMultiply, kDivide, kSqrt, kNearbyint, kToFloat, kToDouble };

// Applies one operation and adds its result to the digest. The operations with one operand ignore
// b. This overload and the long double one below must agree case by case, or the two digests would
// describe different calculations.
void add_result(Digest& digest, Op op, SoftExtended a, SoftExtended b) {
  switch (op) {
    case Op::kAdd:
      return digest.add((a + b).bits());
    case Op::kSubtract:
      return digest.add((a - b).bits());
    case Op::kMultiply:
      return digest.add((a * b).bits());
    case Op::kDivide:
      return digest.add((a / b).bits());
    case Op::kSqrt:
      return digest.add(sqrt(a).bits());
    case Op::kNearbyint:
      return digest.add(nearbyint(a).bits());
    case Op::kToFloat:
      return digest.add_float(static_cast<float>(a));
    case Op::kToDouble:
      return digest.add_float(static_cast<double>(a));
  }
}

#if LDBL_MANT_DIG == 64
// The same operations in the CPU's own long double. Overload resolution chooses between the two by
// the operand type.
void add_result(Digest& digest, Op op, long double a, long double b) {
  switch (op) {
    case Op::kAdd:
      return digest.add(bits_of(a + b));
    case Op::kSubtract:
      return digest.add(bits_of(a - b));
    case Op::kMultiply:
      return digest.add(bits_of(a * b));
    case Op::kDivide:
      return digest.add(bits_of(a / b));
    case Op::kSqrt:
      return digest.add(bits_of(std::sqrt(a)));
    case Op::kNearbyint:
      return digest.add(bits_of(std::nearbyint(a)));
    case Op::kToFloat:
      return digest.add_float(static_cast<float>(a));
    case Op::kToDouble:
      return digest.add_float(static_cast<double>(a));
  }
}
#endif

// What every CPU must give: digests of the x87's results on seeded operands,
// recorded on x86-64. There the x87 is asked again first, so the figures are its
// own; elsewhere they are what the software type must reproduce.
TEST(SoftExtended, GivesTheX87sBitsOnEveryCpu) {
  // The recorded digests belong to this count, the seed 20 and the draw sequence of Operands.
  // Changing any of them calls for new figures, taken from the x87.
  constexpr int kPairs = 200'000;
  const struct {
    Op op;
    const char* name;
    std::uint64_t x87_digest;
  } cases[] = {
      {Op::kAdd, "add", 0xa4481b085d26e149ull},
      {Op::kSubtract, "subtract", 0xd6ff36bedcb1f8f3ull},
      {Op::kMultiply, "multiply", 0x5f97d9fd5db98757ull},
      {Op::kDivide, "divide", 0x4acc21cf51b8fb97ull},
      {Op::kSqrt, "sqrt", 0xd78415288fa5a41eull},
      {Op::kNearbyint, "nearbyint", 0xa451a471c41256baull},
      {Op::kToFloat, "to float", 0x3c7952fdc6f81cc9ull},
      {Op::kToDouble, "to double", 0x56bd8f47e0a2f1eeull},
  };
  for (const auto& c : cases) {
    // A fresh generator for each operation, so all of them see the same pairs and a row can be
    // added or moved without disturbing the others.
    Operands operands(20);
    Digest software;
#if LDBL_MANT_DIG == 64
    Digest x87;
#endif
    for (int i = 0; i < kPairs; ++i) {
      // Drawn before b, which depends on it. Both are drawn even for operations that ignore b,
      // which keeps the operand sequence the same for every row.
      const Bits a = operands.one();
      const Bits b = operands.near(a);
      add_result(software, c.op, soft(a), soft(b));
#if LDBL_MANT_DIG == 64
      add_result(x87, c.op, long_double_of(a), long_double_of(b));
#endif
    }
#if LDBL_MANT_DIG == 64
    EXPECT_EQ(x87.value(), c.x87_digest)
        << c.name << ": the x87 gives 0x" << std::hex << x87.value();
#endif
    EXPECT_EQ(software.value(), c.x87_digest) << c.name << ": 0x" << std::hex << software.value();
  }
}

#if LDBL_MANT_DIG == 64
// Against the x87 itself: the same operation on the same bits, compared bit for bit.

constexpr int kRandomPairs = 2'000'000;

// Both callables take two operands and differ only in type, so one pair of patterns goes through
// the software and the hardware, and the results meet again as bits.
template <typename Soft, typename Native>
void expect_same_as_x87(const char* name, std::uint64_t seed, Soft soft_op, Native native_op) {
  Operands operands(seed);
  int mismatches = 0;
  for (int i = 0; i < kRandomPairs; ++i) {
    const Bits a = operands.one();
    const Bits b = operands.near(a);
    const Bits expected = bits_of(native_op(long_double_of(a), long_double_of(b)));
    const Bits got = soft_op(soft(a), soft(b)).bits();
    // The count rises only on a mismatch, thanks to the short circuit. The first five are printed
    // in full and the rest are just counted, so a broken operation can't flood the log with
    // millions of lines.
    if (got != expected && ++mismatches <= 5) {
      ADD_FAILURE() << name << "(" << show(a) << ", " << show(b) << "): x87 " << show(expected)
                    << ", software " << show(got);
    }
  }
  EXPECT_EQ(mismatches, 0) << name;
}

TEST(SoftExtendedAgainstX87, Arithmetic) {
  // Each operation has its own seed and therefore meets different operands.
  expect_same_as_x87("add", 1, add, [](long double a, long double b) { return a + b; });
  expect_same_as_x87("subtract", 2, subtract, [](long double a, long double b) { return a - b; });
  expect_same_as_x87("multiply", 3, multiply, [](long double a, long double b) { return a * b; });
  expect_same_as_x87("divide", 4, divide, [](long double a, long double b) { return a / b; });
}

TEST(SoftExtendedAgainstX87, SquareRootAndRoundingToIntegers) {
  // Adapts a pair of one-operand functions to the two-operand form expect_same_as_x87 calls. The
  // functions are captured by copy because the parameters are gone once the pair is returned.
  const auto unary = [](auto soft_op, auto native_op) {
    return std::pair{[=](SoftExtended a, SoftExtended) { return soft_op(a); },
                     [=](long double a, long double) { return native_op(a); }};
  };
  const auto [soft_sqrt, x87_sqrt] =
      unary([](SoftExtended a) { return sqrt(a); }, [](long double a) { return std::sqrt(a); });
  expect_same_as_x87("sqrt", 5, soft_sqrt, x87_sqrt);
  // Rounding to integers matters where the fraction is still in the significand.
  Operands operands(6);
  int mismatches = 0;
  for (int i = 0; i < kRandomPairs; ++i) {
    // Exponents from kBias - 3 to kBias + 66 run from 1/8 to just under 2^67. From 2^63 upwards
    // the significand has no fraction bits left, so the range covers pure fractions, mixed numbers
    // and values that must come back unchanged.
    const Bits a = operands.finite(x87::kBias - 3 + static_cast<int>(operands.raw() % 70));
    const long double x = long_double_of(a);
    // Both arrays list the functions in the same order, and the index k in a failure message names
    // one: 0 nearbyint, 1 ceil, 2 floor, 3 trunc.
    const Bits want[] = {bits_of(std::nearbyint(x)), bits_of(std::ceil(x)), bits_of(std::floor(x)),
                         bits_of(std::trunc(x))};
    const Bits got[] = {nearbyint(soft(a)).bits(), ceil(soft(a)).bits(), floor(soft(a)).bits(),
                        trunc(soft(a)).bits()};
    for (int k = 0; k < 4; ++k) {
      if (got[k] != want[k] && ++mismatches <= 5)
        ADD_FAILURE() << "rounding " << k << " of " << show(a);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SoftExtendedAgainstX87, Comparisons) {
  Operands operands(7);
  int mismatches = 0;
  for (int i = 0; i < kRandomPairs; ++i) {
    const Bits a = operands.one();
    // Equal magnitudes and opposite zeros as well as neighbours.
    const Bits b = i % 4 == 0 ? x87::negated(a) : i % 4 == 1 ? a : operands.near(a);
    const long double x = long_double_of(a);
    const long double y = long_double_of(b);
    const SoftExtended p = soft(a);
    const SoftExtended q = soft(b);
    // The index k of a failure counts in this order, from 0 for == to 5 for >=. A quarter of the
    // rounds compare a with itself, which for a NaN must be unequal.
    const bool want[] = {x == y, x != y, x<y, x <= y, x> y, x >= y};
    const bool got[] = {p == q, p != q, p<q, p <= q, p> q, p >= q};
    for (int k = 0; k < 6; ++k) {
      if (got[k] != want[k] && ++mismatches <= 5) {
        ADD_FAILURE() << "comparison " << k << " of " << show(a) << ", " << show(b);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SoftExtendedAgainstX87, Conversions) {
  Operands operands(8);
  int mismatches = 0;
  // Shares one counter among all the conversions, so at most five failures are printed for the
  // whole test.
  const auto fail = [&](const char* what, std::uint64_t input) {
    if (++mismatches <= 5) ADD_FAILURE() << what << " of 0x" << std::hex << input;
  };
  for (int i = 0; i < kRandomPairs; ++i) {
    // Extended to float and double, around their ranges and subnormals too.
    const int band = static_cast<int>(operands.raw() % 3);
    // The middle band spans 2^-1100 to beyond 2^1024 and the last 2^-180 to beyond 2^128, so
    // values on both sides of the double and float limits, subnormals included, come up often.
    const int biased = band == 0   ? operands.exponent()
                       : band == 1 ? x87::kBias - 1100 + static_cast<int>(operands.raw() % 2200)
                                   : x87::kBias - 180 + static_cast<int>(operands.raw() % 320);
    const Bits a = i % 64 == 0 ? operands.special() : operands.finite(biased);
    const long double x = long_double_of(a);
    const float f = static_cast<float>(x);
    const double d = static_cast<double>(x);
    const auto sf = static_cast<float>(soft(a));
    const auto sd = static_cast<double>(soft(a));
    // Compared as bytes, since a NaN would differ from itself under == and a zero of the wrong
    // sign would pass.
    if (std::memcmp(&f, &sf, sizeof f) != 0) fail("to float", a.significand);
    if (std::memcmp(&d, &sd, sizeof d) != 0) fail("to double", a.significand);
    // Float and double bit patterns, every class, back to extended.
    const std::uint64_t word = operands.raw();
    float from_f;
    double from_d;
    // The float is made from the low half of the same word.
    const auto word32 = static_cast<std::uint32_t>(word);
    std::memcpy(&from_f, &word32, sizeof from_f);
    std::memcpy(&from_d, &word, sizeof from_d);
    if (bits_of(from_f) != SoftExtended(from_f).bits()) fail("from float", word32);
    if (bits_of(from_d) != SoftExtended(from_d).bits()) fail("from double", word);
    // Integers both ways.
    const auto integer = static_cast<std::int64_t>(word >> (operands.raw() % 64));
    // The negation can't overflow. Only an unshifted word can give a negative integer, and the
    // lowest int64 is even, while this branch takes odd words.
    const std::int64_t signed_integer = (word & 1) != 0 ? -integer : integer;
    if (bits_of(static_cast<long double>(signed_integer)) != SoftExtended(signed_integer).bits()) {
      fail("from int64", word);
    }
    if (bits_of(static_cast<long double>(word)) != SoftExtended(word).bits())
      fail("from uint64", word);
    // Exponents up to kBias + 61 keep the magnitude below 2^62, so the hardware cast to int64 is
    // defined. The low end, 1/4, covers values that truncate to 0.
    const Bits in_range = operands.finite(x87::kBias - 2 + static_cast<int>(operands.raw() % 64));
    if (static_cast<std::int64_t>(long_double_of(in_range)) !=
        static_cast<std::int64_t>(soft(in_range))) {
      fail("to int64", in_range.significand);
    }
    if (static_cast<int>(long_double_of(in_range)) != static_cast<int>(soft(in_range)) &&
        std::fabs(long_double_of(in_range)) < 2147483647.0L) {
      fail("to int", in_range.significand);
    }
  }
  EXPECT_EQ(mismatches, 0);
}
#endif

}  // namespace
}  // namespace zeda
