// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "numbers/extended.h"

namespace zeda {

// The built-in numbers other than Extended: whole numbers and float or double
// constants.
template <typename T>
concept BuiltinNumber = std::is_arithmetic_v<T> && !std::is_same_v<T, Extended>;

// A variable of the program's logic: an IEEE single that is read as Extended.
// Every expression built from Singles is therefore evaluated with a 64-bit
// significand and left unrounded until it is stored, when it is rounded to float
// once. Decimal constants in the formulas are written as float literals (0.8f is
// the Single nearest 0.8), whole numbers as integers.
class Single {
 public:
  constexpr Single() = default;
  // Rounds `value` to the nearest float, ties to even: the one rounding of a store.
  Single(Extended value)  // NOLINT(google-explicit-constructor)
      : value_(static_cast<float>(value)) {}
  // Rounded once, directly: the same float as reading `value` as Extended (which
  // is exact) and storing that.
  template <BuiltinNumber T>
  constexpr Single(T value)  // NOLINT(google-explicit-constructor)
      : value_(static_cast<float>(value)) {}

  operator Extended() const { return Extended(value_); }  // NOLINT(google-explicit-constructor)

  Single& operator=(Extended value) {
    value_ = static_cast<float>(value);
    return *this;
  }
  template <BuiltinNumber T>
  constexpr Single& operator=(T value) {
    value_ = static_cast<float>(value);
    return *this;
  }

  constexpr float value() const { return value_; }
  std::uint32_t bits() const {
    std::uint32_t word;
    std::memcpy(&word, &value_, sizeof word);
    return word;
  }

 private:
  float value_ = 0.0f;
};

}  // namespace zeda
