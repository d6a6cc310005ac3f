// SPDX-License-Identifier: MIT
#pragma once

// A double-extended number computed in software, with exactly the x87's results
// (round to nearest even, subnormals, infinities, the x87's NaN rules) on any CPU.

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <type_traits>

#include "numbers/x87_format.h"

namespace zeda {

class SoftExtended {
 public:
  constexpr SoftExtended() = default;
  // Every float, double and integer of up to 64 bits converts exactly.
  SoftExtended(float value);   // NOLINT(google-explicit-constructor)
  SoftExtended(double value);  // NOLINT(google-explicit-constructor)
  template <std::integral T>
  SoftExtended(T value)  // NOLINT(google-explicit-constructor)
      : SoftExtended(from_integer(is_negative(value), magnitude(value))) {}

  static constexpr SoftExtended from_bits(x87::Bits bits) { return SoftExtended(bits); }
  constexpr x87::Bits bits() const { return bits_; }

  // Rounded to nearest even, subnormals and overflow to infinity included.
  explicit operator float() const;
  explicit operator double() const;
  // Truncated towards zero, as a cast does; out of range gives the x87's integer
  // indefinite (the most negative value) for signed types.
  template <std::integral T>
  explicit operator T() const {
    if constexpr (std::is_signed_v<T>) {
      const std::int64_t v = to_int64();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) {
        return std::numeric_limits<T>::min();
      }
      return static_cast<T>(v);
    } else {
      return static_cast<T>(to_uint64());
    }
  }

  SoftExtended& operator+=(SoftExtended other);
  SoftExtended& operator-=(SoftExtended other);
  SoftExtended& operator*=(SoftExtended other);
  SoftExtended& operator/=(SoftExtended other);

 private:
  explicit constexpr SoftExtended(x87::Bits bits) : bits_(bits) {}
  template <std::integral T>
  static constexpr bool is_negative(T value) {
    if constexpr (std::is_signed_v<T>) {
      return value < 0;
    } else {
      return false;
    }
  }
  template <std::integral T>
  static constexpr std::uint64_t magnitude(T value) {
    if constexpr (std::is_signed_v<T>) {
      return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    } else {
      return static_cast<std::uint64_t>(value);
    }
  }
  static SoftExtended from_integer(bool negative, std::uint64_t magnitude);
  std::int64_t to_int64() const;
  std::uint64_t to_uint64() const;

  x87::Bits bits_;
};

SoftExtended operator+(SoftExtended a, SoftExtended b);
SoftExtended operator-(SoftExtended a, SoftExtended b);
SoftExtended operator*(SoftExtended a, SoftExtended b);
SoftExtended operator/(SoftExtended a, SoftExtended b);
SoftExtended operator-(SoftExtended a);
inline SoftExtended operator+(SoftExtended a) { return a; }

// IEEE comparisons: any NaN is unordered, -0 equals +0.
bool operator==(SoftExtended a, SoftExtended b);
bool operator<(SoftExtended a, SoftExtended b);
bool operator<=(SoftExtended a, SoftExtended b);
inline bool operator>(SoftExtended a, SoftExtended b) { return b < a; }
inline bool operator>=(SoftExtended a, SoftExtended b) { return b <= a; }

SoftExtended sqrt(SoftExtended x);
SoftExtended fabs(SoftExtended x);
// Nearest integer, ties to even (the rounding mode is always to nearest).
SoftExtended nearbyint(SoftExtended x);
SoftExtended ceil(SoftExtended x);
SoftExtended floor(SoftExtended x);
SoftExtended trunc(SoftExtended x);
// The smaller; a NaN operand gives the other operand.
SoftExtended fmin(SoftExtended a, SoftExtended b);
bool isnan(SoftExtended x);
bool isinf(SoftExtended x);
bool isfinite(SoftExtended x);
// The program's own, the same on every CPU (see trig.h).
SoftExtended sin(SoftExtended x);
SoftExtended cos(SoftExtended x);
SoftExtended atan(SoftExtended x);

// The value as a double, then the exact bits.
std::ostream& operator<<(std::ostream& out, SoftExtended x);

}  // namespace zeda
