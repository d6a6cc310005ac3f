// SPDX-License-Identifier: MIT
#include "numbers/x87_format.h"

namespace zeda::x87 {

Unpacked unpack(Bits bits) {
  Unpacked u;
  u.negative = (bits.sign_exponent & 0x8000) != 0;
  const int biased = bits.sign_exponent & kMaxBiased;
  u.significand = bits.significand;
  // Only a lone integer bit means infinity here; any other significand, even 0, becomes NaN.
  if (biased == kMaxBiased) {
    u.kind = bits.significand == kIntegerBit ? Kind::kInfinite : Kind::kNaN;
    return u;
  }
  if (biased == 0) {
    u.kind = bits.significand == 0 ? Kind::kZero : Kind::kFinite;
    // Exponent field 0 has the scale of field 1, 2^-16382, so a set bit 63 here still reads as a
    // finite number.
    u.exponent = 1 - kBias;
    return u;
  }
  u.kind = (bits.significand & kIntegerBit) != 0 ? Kind::kFinite : Kind::kNaN;
  u.exponent = biased - kBias;
  return u;
}

Rounded round_to(const Exact& x, Format format) {
  Rounded r;
  r.negative = x.negative;
  r.exponent = format.min_exponent;
  if (x.significand == 0) return r;  // the callers pass no sticky bit without a significand
  const int zeros = leading_zeros(x.significand);
  const U128 significand = x.significand << zeros;
  int exponent = x.exponent - zeros;
  // Bits below the kept `precision`; more of them for a subnormal result.
  int shift = 128 - format.precision;
  if (exponent < format.min_exponent) {
    // Widened so the difference cannot overflow, and capped because every shift above 128 rounds
    // to zero alike. For kDouble, exponent -1024 gives 75 + 2 = 77.
    const long long extra = static_cast<long long>(format.min_exponent) - exponent;
    shift = extra > 200 ? 200 : shift + static_cast<int>(extra);
    exponent = format.min_exponent;
  }
  U128 kept = 0;
  bool round_bit = false;
  bool rest = x.sticky;
  if (shift < 128) {
    kept = significand >> shift;
    const U128 half = U128{1} << (shift - 1);
    const U128 low = significand & ((half << 1) - 1);
    round_bit = (low & half) != 0;
    rest = rest || (low & (half - 1)) != 0;
  } else if (shift == 128) {
    // A shift by all 128 bits is undefined, so this case stands apart: the value is at least half
    // the smallest subnormal, and exactly half ties to even, which is zero.
    round_bit = true;  // bit 127 is set
    rest = rest || (significand << 1) != 0;
  } else {
    rest = true;
  }
  if (round_bit && (rest || (kept & 1) != 0)) ++kept;
  // A carry out of the top, as from 0xffffff to 0x1000000 in kFloat, is halved back. A subnormal
  // that grows to 2^(precision - 1) needs nothing: it already has the smallest normal exponent.
  if (kept >> format.precision != 0) {
    kept >>= 1;
    ++exponent;
  }
  if (exponent > format.max_exponent) {
    r.infinite = true;
    return r;
  }
  r.exponent = exponent;
  r.significand = static_cast<std::uint64_t>(kept);
  return r;
}

Bits round_to_extended(const Exact& x) {
  // Every operation ends here: a result in the normal range directly.
  if (x.significand != 0) {
    const int zeros = leading_zeros(x.significand);
    const int exponent = x.exponent - zeros;
    // The top exponent is left to round_to, since a carry there would overflow; below it, ++biased
    // reaches at most 0x7ffe.
    if (exponent >= kExtended.min_exponent && exponent < kExtended.max_exponent) {
      const U128 significand = x.significand << zeros;
      auto kept = static_cast<std::uint64_t>(significand >> 64);
      const auto rest = static_cast<std::uint64_t>(significand);
      constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
      int biased = exponent + kBias;
      if (rest > kHalf || (rest == kHalf && (x.sticky || (kept & 1) != 0))) {
        if (++kept == 0) {
          kept = kIntegerBit;
          ++biased;
        }
      }
      return {kept, static_cast<std::uint16_t>((x.negative ? 0x8000 : 0) | biased)};
    }
  }
  const Rounded r = round_to(x, kExtended);
  if (r.infinite) return infinity(r.negative);
  const auto sign = static_cast<std::uint16_t>(r.negative ? 0x8000 : 0);
  // A subnormal rounded up to bit 63 skips this return and gets exponent field 1.
  if ((r.significand & kIntegerBit) == 0) return {r.significand, sign};  // zero or subnormal
  return {r.significand, static_cast<std::uint16_t>(sign | (r.exponent + kBias))};
}

}  // namespace zeda::x87
