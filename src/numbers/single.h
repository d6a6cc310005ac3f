#pragma once

#include <bit>
#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "zeda computes its figures in the x87 80-bit format: long double must have a "
              "64-bit significand on this platform");

namespace zeda {

// A variable of the program's logic: an IEEE single that is read as long double.
// Every expression built from Singles is therefore evaluated with a 64-bit
// significand and left unrounded until it is stored, when it is rounded to float
// once. Decimal constants in the formulas are written as float literals (0.8f is
// the Single nearest 0.8), whole numbers as integers.
class Single {
 public:
  constexpr Single() = default;
  // Rounds `value` to the nearest float, ties to even: the one rounding of a store.
  constexpr Single(long double value)  // NOLINT(google-explicit-constructor)
      : value_(static_cast<float>(value)) {}

  constexpr operator long double() const { return value_; }  // NOLINT

  constexpr Single& operator=(long double value) {
    value_ = static_cast<float>(value);
    return *this;
  }

  constexpr float value() const { return value_; }
  constexpr std::uint32_t bits() const { return std::bit_cast<std::uint32_t>(value_); }

 private:
  float value_ = 0.0f;
};

}  // namespace zeda
