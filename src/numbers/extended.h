// SPDX-License-Identifier: MIT
#pragma once

// Extended: the number type every expression of the figures is evaluated in, the
// IEEE double-extended format with round to nearest even. It is long double where
// that is the x87's 80-bit format, else (and with ZEDA_SOFT_EXTENDED) the software
// type with the same results. Sine, cosine and arctangent are the program's own on
// every target, so the pictures are the same bits everywhere. Call the functions
// unqualified (sin(x), sqrt(x)) so that either type finds them.

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

#include "numbers/soft_extended.h"
#include "numbers/trig.h"
#include "numbers/x87_format.h"

#if LDBL_MANT_DIG == 64 && !defined(ZEDA_SOFT_EXTENDED)
#define ZEDA_NATIVE_EXTENDED 1
#endif

namespace zeda {

#if LDBL_MANT_DIG == 64
// The x87 layout of a long double: significand, then sign and exponent.
inline x87::Bits bits_of(long double x) {
  x87::Bits bits;
  std::memcpy(&bits.significand, &x, sizeof bits.significand);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&x) + 8,
              sizeof bits.sign_exponent);
  return bits;
}

inline long double long_double_of(x87::Bits bits) {
  long double x = 0;
  std::memcpy(&x, &bits.significand, sizeof bits.significand);
  std::memcpy(reinterpret_cast<char*>(&x) + 8, &bits.sign_exponent, sizeof bits.sign_exponent);
  return x;
}
#endif

#ifdef ZEDA_NATIVE_EXTENDED

using Extended = long double;
inline constexpr std::string_view kExtendedArithmetic = "native x87";

// The x87's own operations are correctly rounded, the square root included.
inline Extended sqrt(Extended x) { return std::sqrt(x); }
inline Extended fabs(Extended x) { return std::fabs(x); }
// rint rounds as nearbyint does in the one rounding mode the program uses (to
// nearest), without saving and restoring the floating-point environment around
// it: the whole scene takes a quarter less time.
inline Extended nearbyint(Extended x) { return std::rint(x); }
inline Extended ceil(Extended x) { return std::ceil(x); }
inline Extended floor(Extended x) { return std::floor(x); }
inline Extended trunc(Extended x) { return std::trunc(x); }
inline Extended fmin(Extended a, Extended b) { return std::fmin(a, b); }
inline bool isnan(Extended x) { return std::isnan(x); }
inline bool isinf(Extended x) { return std::isinf(x); }
inline bool isfinite(Extended x) { return std::isfinite(x); }
inline Extended sin(Extended x) { return long_double_of(trig::sine(bits_of(x))); }
inline Extended cos(Extended x) { return long_double_of(trig::cosine(bits_of(x))); }
inline Extended atan(Extended x) { return long_double_of(trig::arctangent(bits_of(x))); }

#else

using Extended = SoftExtended;
inline constexpr std::string_view kExtendedArithmetic = "software";

#endif

}  // namespace zeda
