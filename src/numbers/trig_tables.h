// SPDX-License-Identifier: MIT
#pragma once

// Constants of the program's own sine, cosine and arctangent, written by
// make_trig_tables.py.

#include <cstdint>

namespace zeda::trig {

// An unevaluated sum hi + lo of two doubles, |lo| at most half an ulp of hi: about
// 106 significant bits.
struct DoubleDouble {
  double hi;
  double lo;
};

// Bits of 2/pi after the binary point, 64 to a word, most significant first: enough
// for an exact reduction of the largest double-extended argument.
inline constexpr int kTwoOverPiWords = 262;
extern const std::uint64_t kTwoOverPi[kTwoOverPiWords];

extern const DoubleDouble kHalfPi;

// A 128-bit fixed-point number with one integer bit: high * 2^-63 + low * 2^-127.
struct Fixed {
  std::uint64_t high;
  std::uint64_t low;
};
extern const Fixed kHalfPiFixed;

// kSineCosineStep[j] = sin and cos of j / kSineCosineSteps, for the angles up to
// just past pi/4.
struct SineCosine {
  Fixed sine;
  Fixed cosine;
};
inline constexpr int kSineCosineSteps = 128;
inline constexpr int kSineCosineLast = 101;
extern const SineCosine kSineCosineStep[kSineCosineLast + 1];

// Taylor coefficients of the arctangent: kAtanCoefficients[k - 1] = (-1)^k / (2k + 1).
inline constexpr int kAtanTerms = 8;
extern const DoubleDouble kAtanCoefficients[kAtanTerms];

// kAtanStep[j] = arctan(j / kAtanSteps).
inline constexpr int kAtanSteps = 64;
extern const DoubleDouble kAtanStep[kAtanSteps + 1];

}  // namespace zeda::trig
