// SPDX-License-Identifier: MIT
#pragma once

// The IEEE double-extended format as the x87 keeps it, and the one rounding that
// every operation of the software type and of the program's own sine, cosine and
// arctangent ends with.

#include <cstdint>

namespace zeda::x87 {

// GCC and Clang have it on every 64-bit target and on wasm32.
__extension__ typedef unsigned __int128 U128;

// A double-extended number: sign and 15-bit biased exponent, then a 64-bit
// significand whose integer bit (bit 63) is stored, not implied.
struct Bits {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;

  friend bool operator==(const Bits&, const Bits&) = default;
};

inline constexpr int kBias = 16383;
inline constexpr std::uint16_t kMaxBiased = 0x7fff;
inline constexpr std::uint64_t kIntegerBit = 1ull << 63;
inline constexpr std::uint64_t kQuietBit = 1ull << 62;
// The x87's answer to an invalid operation (0/0, inf - inf, sqrt(-1)): the negative
// quiet NaN it calls "real indefinite".
inline constexpr Bits kIndefinite{kIntegerBit | kQuietBit, 0xffff};

enum class Kind { kZero, kFinite, kInfinite, kNaN };

// A number taken apart: value = significand * 2^(exponent - 63). Subnormals keep
// exponent -16382 and a significand below 2^63; normals have bit 63 set.
struct Unpacked {
  Kind kind = Kind::kZero;
  bool negative = false;
  int exponent = 0;
  std::uint64_t significand = 0;
};

// Encodings the 387 and later reject as operands (a clear integer bit with a
// nonzero exponent: unnormals, pseudo-infinities, pseudo-NaNs) unpack as NaN, as
// the x87 treats them; the program never makes them.
Unpacked unpack(Bits bits);

// A binary format's significand width and exponent range (unbiased exponents of the
// leading bit of its normal numbers).
struct Format {
  int precision;
  int min_exponent;
  int max_exponent;
};
inline constexpr Format kExtended{64, -16382, 16383};
inline constexpr Format kDouble{53, -1022, 1023};
inline constexpr Format kFloat{24, -126, 127};

// An exact result still to be rounded: significand * 2^(exponent - 127), and
// `sticky` when nonzero bits lie below the 128 kept.
struct Exact {
  bool negative = false;
  int exponent = 0;
  U128 significand = 0;
  bool sticky = false;
};

// `x` rounded to nearest, ties to even, to `format`: value = significand *
// 2^(exponent - precision + 1). Subnormal results have exponent min_exponent and a
// significand below 2^(precision-1); overflow gives `infinite`. Rounding happens
// once, after denormalisation, as the x87 does with underflow masked.
struct Rounded {
  bool negative = false;
  bool infinite = false;
  int exponent = 0;
  std::uint64_t significand = 0;
};
Rounded round_to(const Exact& x, Format format);

// `x` rounded to the double-extended format and encoded; an exact zero keeps its
// sign.
Bits round_to_extended(const Exact& x);

// The quiet form of a NaN, payload and sign kept.
constexpr Bits quieted(Bits nan) {
  return {nan.significand | kIntegerBit | kQuietBit, nan.sign_exponent};
}

constexpr Bits signed_zero(bool negative) {
  return {0, static_cast<std::uint16_t>(negative ? 0x8000 : 0)};
}
constexpr Bits infinity(bool negative) {
  return {kIntegerBit, static_cast<std::uint16_t>(negative ? 0xffff : 0x7fff)};
}
constexpr Bits negated(Bits x) {
  return {x.significand, static_cast<std::uint16_t>(x.sign_exponent ^ 0x8000)};
}
constexpr Bits absolute(Bits x) {
  return {x.significand, static_cast<std::uint16_t>(x.sign_exponent & 0x7fff)};
}

// Number of leading zero bits of a nonzero 128-bit value.
inline int leading_zeros(U128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<std::uint64_t>(x));
}

}  // namespace zeda::x87
