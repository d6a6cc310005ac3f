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

// Taylor coefficients: kSinCoefficients[k - 1] = (-1)^k / (2k + 1)!,
// kCosCoefficients[k - 1] = (-1)^k / (2k)!, kAtanCoefficients[k - 1] = (-1)^k / (2k + 1).
inline constexpr int kSinTerms = 14;
inline constexpr int kCosTerms = 14;
inline constexpr int kAtanTerms = 8;
extern const DoubleDouble kSinCoefficients[kSinTerms];
extern const DoubleDouble kCosCoefficients[kCosTerms];
extern const DoubleDouble kAtanCoefficients[kAtanTerms];

// kAtanStep[j] = arctan(j / kAtanSteps).
inline constexpr int kAtanSteps = 64;
extern const DoubleDouble kAtanStep[kAtanSteps + 1];

}  // namespace zeda::trig
