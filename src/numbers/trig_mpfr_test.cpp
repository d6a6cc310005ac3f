// SPDX-License-Identifier: MIT
// The program's own sine, cosine and arctangent against GNU MPFR, correctly rounded
// at 64 bits; and the constants they are built from. A test of the host only: MPFR
// is not a dependency of zeda.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "numbers/trig.h"
// <cstdint> first: mpfr.h declares its intmax_t functions only after it.
#include <mpfr.h>

#include "numbers/trig_tables.h"
#include "testing/numbers_support.h"

namespace zeda::trig {
namespace {

using testing::random_argument;
using testing::show;
using x87::Bits;

// An MPFR number that frees itself.
class Real {
 public:
  explicit Real(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~Real() { mpfr_clear(value_); }
  Real(const Real&) = delete;
  Real& operator=(const Real&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

void set_bits(mpfr_ptr to, Bits b) {
  const x87::Unpacked u = x87::unpack(b);
  mpfr_set_uj_2exp(to, u.significand, u.exponent - 63, MPFR_RNDN);  // exact at 64 bits
  if (u.negative) mpfr_neg(to, to, MPFR_RNDN);
}

// A finite, nonzero, normal result of 64 bits as the x87 encodes it.
Bits bits_of(mpfr_ptr x) {
  Real scaled(64);
  const mpfr_exp_t exponent = mpfr_get_exp(x);  // x = 0.1... * 2^exponent
  mpfr_mul_2si(scaled.get(), x, 64 - exponent, MPFR_RNDN);
  mpfr_abs(scaled.get(), scaled.get(), MPFR_RNDN);
  const std::uint64_t significand = mpfr_get_uj(scaled.get(), MPFR_RNDN);
  const auto biased = static_cast<std::uint16_t>(exponent - 1 + x87::kBias);
  return {significand, static_cast<std::uint16_t>(biased | (mpfr_signbit(x) ? 0x8000 : 0))};
}

using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

Bits reference(MpfrFunction f, Bits x) {
  Real argument(64);
  Real result(64);
  set_bits(argument.get(), x);
  f(result.get(), argument.get(), MPFR_RNDN);
  return bits_of(result.get());
}

// Units in the last place between two finite numbers of one sign.
std::uint64_t ulps_apart(Bits a, Bits b) {
  const auto key = [](Bits x) {
    return (x87::U128{static_cast<std::uint16_t>(x.sign_exponent & 0x7fff)} << 64) | x.significand;
  };
  if ((a.sign_exponent ^ b.sign_exponent) & 0x8000) return ~std::uint64_t{0};
  const x87::U128 ka = key(a);
  const x87::U128 kb = key(b);
  return static_cast<std::uint64_t>(ka > kb ? ka - kb : kb - ka);
}

struct Tally {
  int count = 0;
  int misrounded = 0;
  std::uint64_t worst = 0;
};

void check(const char* name, Bits (*own)(Bits), MpfrFunction f, Bits x, Tally& tally) {
  const Bits want = reference(f, x);
  const Bits got = own(x);
  ++tally.count;
  if (got == want) return;
  ++tally.misrounded;
  const std::uint64_t ulps = ulps_apart(got, want);
  if (ulps > tally.worst) tally.worst = ulps;
  if (ulps > 1)
    ADD_FAILURE() << name << "(" << show(x) << "): " << show(got) << ", MPFR " << show(want);
}

constexpr int kRandomArguments = 300'000;

TEST(Trig, SineAndCosineAreCorrectlyRoundedWhereTheFiguresUseThem) {
  std::mt19937_64 rng(11);
  Tally sine_tally;
  Tally cosine_tally;
  for (int i = 0; i < kRandomArguments; ++i) {
    // Angles of the figures lie within a few turns; a third of the arguments reach
    // far beyond, where the reduction needs thousands of bits of 2/pi.
    const int kind = i % 6;
    const Bits x = kind < 3   ? random_argument(rng, -32, 4)
                   : kind < 5 ? random_argument(rng, 5, 200)
                              : random_argument(rng, 200, 16383);
    check("sin", sine, mpfr_sin, x, sine_tally);
    check("cos", cosine, mpfr_cos, x, cosine_tally);
  }
  EXPECT_EQ(sine_tally.misrounded, 0) << "worst " << sine_tally.worst << " ulp";
  EXPECT_EQ(cosine_tally.misrounded, 0) << "worst " << cosine_tally.worst << " ulp";
}

// The integers nearest a multiple of pi/2: numerators of the continued fraction's
// convergents, whose remainders cancel all but a few bits of the reduction.
TEST(Trig, SineAndCosineNearMultiplesOfHalfPi) {
  Real half_pi(2048);
  Real rest(2048);
  Real whole(2048);
  mpfr_const_pi(half_pi.get(), MPFR_RNDN);
  mpfr_div_2ui(half_pi.get(), half_pi.get(), 1, MPFR_RNDN);
  mpfr_set(rest.get(), half_pi.get(), MPFR_RNDN);
  x87::U128 p_prev = 1, p = 0;  // convergent numerators: p(-1) = 1, p(-2) = 0
  Tally tally;
  int convergents = 0;
  for (int n = 0; n < 60; ++n) {
    mpfr_floor(whole.get(), rest.get());
    const auto a = static_cast<x87::U128>(mpfr_get_uj(whole.get(), MPFR_RNDN));
    const x87::U128 next = a * p_prev + p;
    if (next >> 64 != 0) break;
    p = p_prev;
    p_prev = next;
    mpfr_sub(rest.get(), rest.get(), whole.get(), MPFR_RNDN);
    mpfr_ui_div(rest.get(), 1, rest.get(), MPFR_RNDN);
    if (next < 2) continue;
    const auto m = static_cast<std::uint64_t>(next);
    const int zeros = __builtin_clzll(m);
    const Bits x{m << zeros, static_cast<std::uint16_t>(x87::kBias + 63 - zeros)};
    check("sin", sine, mpfr_sin, x, tally);
    check("cos", cosine, mpfr_cos, x, tally);
    ++convergents;
  }
  EXPECT_GT(convergents, 30);
  EXPECT_EQ(tally.misrounded, 0) << "worst " << tally.worst << " ulp";
}

TEST(Trig, ArctangentIsCorrectlyRounded) {
  std::mt19937_64 rng(12);
  Tally tally;
  for (int i = 0; i < kRandomArguments; ++i) {
    const int kind = i % 4;
    Bits x = kind == 0 ? random_argument(rng, -32, 110) : random_argument(rng, -7, 7);
    if (kind == 3) {
      // Halfway between two table steps, (2j + 1)/128, and a little either side:
      // there the reduced argument is largest.
      const std::uint64_t middle = 2 * (rng() % 64) + 1;
      const int zeros = __builtin_clzll(middle);
      const std::uint64_t nudge = rng() % 4096;
      std::uint64_t significand = (middle << zeros) + nudge - 2048;
      if ((significand & x87::kIntegerBit) == 0) significand += 2048;
      x = {significand,
           static_cast<std::uint16_t>((x.sign_exponent & 0x8000) | (x87::kBias + 56 - zeros))};
    }
    check("atan", arctangent, mpfr_atan, x, tally);
  }
  EXPECT_EQ(tally.misrounded, 0) << "worst " << tally.worst << " ulp";
}

// The tables were written from exact integer arithmetic; MPFR confirms every bit.
TEST(Trig, TablesMatchMpfr) {
  constexpr mpfr_prec_t kPrecision = 64 * kTwoOverPiWords + 128;
  Real two_over_pi(kPrecision);
  Real word(kPrecision);
  mpfr_const_pi(two_over_pi.get(), MPFR_RNDN);
  mpfr_ui_div(two_over_pi.get(), 2, two_over_pi.get(), MPFR_RNDN);
  for (int k = 0; k < kTwoOverPiWords; ++k) {
    mpfr_mul_2ui(two_over_pi.get(), two_over_pi.get(), 64, MPFR_RNDN);
    mpfr_floor(word.get(), two_over_pi.get());
    ASSERT_EQ(mpfr_get_uj(word.get(), MPFR_RNDN), kTwoOverPi[k]) << "word " << k;
    mpfr_sub(two_over_pi.get(), two_over_pi.get(), word.get(), MPFR_RNDN);
  }
  // Each double-double: hi is the value rounded to double, lo the rest rounded.
  const auto expect_pair = [](mpfr_ptr exact, DoubleDouble dd, const std::string& what) {
    Real rest(512);
    EXPECT_EQ(mpfr_get_d(exact, MPFR_RNDN), dd.hi) << what;
    mpfr_sub_d(rest.get(), exact, dd.hi, MPFR_RNDN);
    EXPECT_EQ(mpfr_get_d(rest.get(), MPFR_RNDN), dd.lo) << what;
  };
  Real exact(512);
  mpfr_const_pi(exact.get(), MPFR_RNDN);
  mpfr_div_2ui(exact.get(), exact.get(), 1, MPFR_RNDN);
  expect_pair(exact.get(), kHalfPi, "pi/2");
  // Each fixed-point constant: the value times 2^127, rounded to an integer.
  const auto expect_fixed = [](mpfr_ptr value, Fixed f, const std::string& what) {
    Real scaled(512);
    Real high(512);
    mpfr_mul_2ui(scaled.get(), value, 127, MPFR_RNDN);
    mpfr_round(scaled.get(), scaled.get());
    mpfr_div_2ui(high.get(), scaled.get(), 64, MPFR_RNDN);
    mpfr_floor(high.get(), high.get());
    EXPECT_EQ(mpfr_get_uj(high.get(), MPFR_RNDN), f.high) << what;
    mpfr_mul_2ui(high.get(), high.get(), 64, MPFR_RNDN);
    mpfr_sub(scaled.get(), scaled.get(), high.get(), MPFR_RNDN);
    EXPECT_EQ(mpfr_get_uj(scaled.get(), MPFR_RNDN), f.low) << what;
  };
  mpfr_const_pi(exact.get(), MPFR_RNDN);
  mpfr_div_2ui(exact.get(), exact.get(), 1, MPFR_RNDN);
  expect_fixed(exact.get(), kHalfPiFixed, "pi/2");
  Real angle(512);
  for (int j = 0; j <= kSineCosineLast; ++j) {
    mpfr_set_ui(angle.get(), static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(angle.get(), angle.get(), kSineCosineSteps, MPFR_RNDN);
    mpfr_sin(exact.get(), angle.get(), MPFR_RNDN);
    expect_fixed(exact.get(), kSineCosineStep[j].sine, "sin(" + std::to_string(j) + "/128)");
    mpfr_cos(exact.get(), angle.get(), MPFR_RNDN);
    expect_fixed(exact.get(), kSineCosineStep[j].cosine, "cos(" + std::to_string(j) + "/128)");
  }
  for (int k = 1; k <= kAtanTerms; ++k) {
    mpfr_set_si(exact.get(), k % 2 == 1 ? -1 : 1, MPFR_RNDN);
    mpfr_div_ui(exact.get(), exact.get(), static_cast<unsigned long>(2 * k + 1), MPFR_RNDN);
    expect_pair(exact.get(), kAtanCoefficients[k - 1], "1/" + std::to_string(2 * k + 1));
  }
  for (int j = 0; j <= kAtanSteps; ++j) {
    mpfr_set_ui(exact.get(), static_cast<unsigned long>(j), MPFR_RNDN);
    mpfr_div_ui(exact.get(), exact.get(), kAtanSteps, MPFR_RNDN);
    mpfr_atan(exact.get(), exact.get(), MPFR_RNDN);
    expect_pair(exact.get(), kAtanStep[j], "atan(" + std::to_string(j) + "/64)");
  }
}

}  // namespace
}  // namespace zeda::trig
