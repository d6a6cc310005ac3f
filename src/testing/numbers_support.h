// SPDX-License-Identifier: MIT
#pragma once

// Helpers of the numbers' tests.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

#include "numbers/x87_format.h"

namespace zeda::testing {

// sign and exponent, then significand, in hexadecimal: "3fff:8000000000000000".
inline std::string show(x87::Bits b) {
  char text[40];
  std::snprintf(text, sizeof text, "%04x:%016" PRIx64, b.sign_exponent, b.significand);
  return text;
}

// FNV-1a over the bits of a run of results.
class Digest {
 public:
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ ((word >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
  void add(x87::Bits b) {
    add(b.significand);
    add(b.sign_exponent);
  }
  template <typename Float>
  void add_float(Float f) {
    std::conditional_t<sizeof(Float) == 4, std::uint32_t, std::uint64_t> word;
    std::memcpy(&word, &f, sizeof word);
    add(word);
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

// A random normal number of magnitude 2^low to 2^high, either sign.
inline x87::Bits random_argument(std::mt19937_64& rng, int low, int high) {
  const int exponent = low + static_cast<int>(rng() % static_cast<std::uint64_t>(high - low + 1));
  const std::uint16_t sign = (rng() & 1) != 0 ? 0x8000 : 0;
  return {rng() | x87::kIntegerBit, static_cast<std::uint16_t>(sign | (exponent + x87::kBias))};
}

}  // namespace zeda::testing
