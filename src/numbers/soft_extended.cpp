// SPDX-License-Identifier: MIT
#include "numbers/soft_extended.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <utility>

#include "numbers/trig.h"

namespace zeda {

namespace {

using x87::Bits;
using x87::Exact;
using x87::Kind;
using x87::U128;
using x87::Unpacked;

// The x87's choice between two NaN operands: a quiet one over a signalling one,
// else the larger significand, quieted; of two equal, the positive one.
Bits nan_result(Bits a, Bits b) {
  // At least one operand must be a NaN: if `a` is not, `b` is returned as if it were.
  const Unpacked ua = x87::unpack(a);
  const Unpacked ub = x87::unpack(b);
  if (ua.kind != Kind::kNaN) return x87::quieted(b);
  if (ub.kind != Kind::kNaN) return x87::quieted(a);
  const bool qa = (a.significand & x87::kQuietBit) != 0;
  const bool qb = (b.significand & x87::kQuietBit) != 0;
  // The winner is already quiet here, so it goes back unchanged.
  if (qa != qb) return qa ? a : b;
  if (a.significand != b.significand) return x87::quieted(b.significand > a.significand ? b : a);
  return x87::quieted((a.sign_exponent & 0x8000) == 0 ? a : b);
}

// Bits that a shift right by `shift` drops, folded into one sticky flag.
U128 shift_right_sticky(U128 x, int shift, bool& sticky) {
  // `add` orders its operands first, so its shift is never negative.
  if (shift <= 0) return x;
  // Shifting a 128-bit value by 128 or more is undefined, so the whole value goes into the flag
  // here. The flag is only ever set, never cleared, so the caller must initialise it.
  if (shift >= 128) {
    sticky = sticky || x != 0;
    return 0;
  }
  sticky = sticky || (x & ((U128{1} << shift) - 1)) != 0;
  return x >> shift;
}

// Subtraction is addition with the sign of `b` flipped. Special operands leave first; the rest are
// aligned in 128 bits and rounded once at the end. For 1 + (2^-64 + 2^-120) the sum is 2^125 +
// 2^61 + 2^5, where a unit of the result is 2^62: just over half, so it rounds up to
// 0x8000000000000001.
Bits add(Bits a, Bits b, bool subtract) {
  if (subtract) b = x87::negated(b);
  Unpacked ua = x87::unpack(a);
  Unpacked ub = x87::unpack(b);
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN)
    return nan_result(a, subtract ? x87::negated(b) : b);
  if (ua.kind == Kind::kInfinite) {
    // By now the signs are those of a sum, so this covers both inf - inf and inf + -inf.
    if (ub.kind == Kind::kInfinite && ua.negative != ub.negative) return x87::kIndefinite;
    return a;
  }
  if (ub.kind == Kind::kInfinite) return b;
  if (ua.kind == Kind::kZero && ub.kind == Kind::kZero)
    return x87::signed_zero(ua.negative && ub.negative);
  // `b` already carries the flipped sign, so 0 - x gives -x without rounding.
  if (ua.kind == Kind::kZero) return b;
  if (ub.kind == Kind::kZero) return a;
  // The larger magnitude first, so that a difference is never negative.
  if (ua.exponent < ub.exponent ||
      (ua.exponent == ub.exponent && ua.significand < ub.significand)) {
    // The signs travel with the swap, so the result takes the sign of the larger magnitude.
    std::swap(ua, ub);
  }
  // Two bits of headroom above the significand: a sum never overflows 128 bits, and a
  // difference keeps 60 guard bits below the 64 that survive rounding.
  const U128 larger = U128{ua.significand} << 62;
  bool sticky = false;
  const U128 smaller =
      shift_right_sticky(U128{ub.significand} << 62, ua.exponent - ub.exponent, sticky);
  Exact exact;
  exact.negative = ua.negative;
  // Bit 127 of an Exact significand weighs 2^exponent. The leading bit was moved to bit 125, two
  // places lower, hence the + 2.
  exact.exponent = ua.exponent + 2;
  exact.sticky = sticky;
  if (ua.negative == ub.negative) {
    exact.significand = larger + smaller;
  } else {
    // A sticky subtrahend is a little more than `smaller`: borrow one unit and keep
    // the rest as sticky.
    exact.significand = larger - smaller - (sticky ? 1 : 0);
    // Exact cancellation gives +0 whichever operand was negative, as rounding to nearest requires:
    // -3 + 3 is +0.
    if (exact.significand == 0 && !sticky) return x87::signed_zero(false);
  }
  return x87::round_to_extended(exact);
}

Bits multiply(Bits a, Bits b) {
  const Unpacked ua = x87::unpack(a);
  const Unpacked ub = x87::unpack(b);
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return nan_result(a, b);
  const bool negative = ua.negative != ub.negative;
  // Infinity is tested before zero, so that inf * 0 becomes the indefinite NaN and not a signed
  // zero.
  if (ua.kind == Kind::kInfinite || ub.kind == Kind::kInfinite) {
    if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) return x87::kIndefinite;
    return x87::infinity(negative);
  }
  if (ua.kind == Kind::kZero || ub.kind == Kind::kZero) return x87::signed_zero(negative);
  Exact exact;
  exact.negative = negative;
  // The product of two leading bits at 63 lands on bit 126, one below the top, hence the + 1. For
  // 1 * 1 the significand is 2^126 and the exponent 1, which is again 1.
  exact.exponent = ua.exponent + ub.exponent + 1;
  // Widening one factor makes this a full 64 by 64 bit product. It always fits 128 bits, so
  // nothing is lost and no sticky flag is needed.
  exact.significand = U128{ua.significand} * ub.significand;
  return x87::round_to_extended(exact);
}

// Moves the leading one of a finite nonzero significand to bit 63.
void normalise(Unpacked& u) {
  // The count is undefined for zero, so callers must have dealt with zeros first. The value stays
  // the same: a denormal with significand 1 moves up 63 places and its exponent drops by 63.
  const int zeros = __builtin_clzll(u.significand);
  u.significand <<= zeros;
  u.exponent -= zeros;
}

Bits divide(Bits a, Bits b) {
  Unpacked ua = x87::unpack(a);
  Unpacked ub = x87::unpack(b);
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return nan_result(a, b);
  const bool negative = ua.negative != ub.negative;
  // Infinity over zero also ends here, as a signed infinity.
  if (ua.kind == Kind::kInfinite) {
    return ub.kind == Kind::kInfinite ? x87::kIndefinite : x87::infinity(negative);
  }
  if (ub.kind == Kind::kInfinite) return x87::signed_zero(negative);
  if (ub.kind == Kind::kZero) {
    return ua.kind == Kind::kZero ? x87::kIndefinite : x87::infinity(negative);
  }
  if (ua.kind == Kind::kZero) return x87::signed_zero(negative);
  // With both leading ones at bit 63 the ratio of the significands lies between 1/2 and 2, which
  // guarantees enough quotient bits. A denormal operand would otherwise leave too few to round
  // correctly.
  normalise(ua);
  normalise(ub);
  // 66 or 67 quotient bits: the 64 kept, a round bit and more; the remainder is the
  // sticky bit.
  const U128 numerator = U128{ua.significand} << 64;
  const U128 head = numerator / ub.significand;
  // The remainder is below the 64-bit divisor, so two more places fit easily, and dividing it
  // again yields a value below 4: exactly the two low bits left free by `head << 2`.
  const U128 remainder = (numerator % ub.significand) << 2;
  Exact exact;
  exact.negative = negative;
  // The quotient is scaled by 2^66 and bit 127 weighs 2^exponent, so the offset is 127 - 66 = 61.
  // For 1/3 the exponents are 0 and 1, the quotient is about 2^67 / 3 and the exponent 60, giving
  // 2^67 / 3 * 2^(60 - 127) = 1/3.
  exact.exponent = ua.exponent - ub.exponent + 61;
  exact.significand = (head << 2) | (remainder / ub.significand);
  exact.sticky = remainder % ub.significand != 0;
  return x87::round_to_extended(exact);
}

// floor(sqrt(n)) for 2^126 <= n < 2^128.
std::uint64_t integer_sqrt(U128 n) {
  const double estimate = __builtin_sqrt(static_cast<double>(static_cast<std::uint64_t>(n >> 64)) *
                                         18446744073709551616.0);
  // As a double, the literal 2^64 - 1 is 2^64 itself. The test therefore catches an estimate of
  // 2^64, which could not be converted to 64 bits.
  U128 root =
      estimate >= 18446744073709551615.0 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(estimate);
  // One Newton step from a 52-bit estimate is within one of the root.
  root = (root + n / root) >> 1;
  // The Newton step can reach 2^64: n = 2^128 - 1 from a root of 2^64 - 1 does. Its square would
  // overflow U128 in the loops below, which correct the last unit in either direction.
  if (root > ~std::uint64_t{0}) root = ~std::uint64_t{0};
  while (root * root > n) --root;
  while (root < ~std::uint64_t{0} && (root + 1) * (root + 1) <= n) ++root;
  return static_cast<std::uint64_t>(root);
}

Bits square_root(Bits x) {
  Unpacked u = x87::unpack(x);
  if (u.kind == Kind::kNaN) return x87::quieted(x);
  // Zero is returned before the sign test, so the root of -0 is -0 and not the indefinite NaN.
  if (u.kind == Kind::kZero) return x;
  if (u.negative) return x87::kIndefinite;
  if (u.kind == Kind::kInfinite) return x;
  normalise(u);
  // An even power of two left for the root: value = n * 2^(exponent - 63 - shift).
  const int shift = (u.exponent & 1) != 0 ? 64 : 63;
  // An odd exponent shifts by 64 and an even one by 63, so exponent - 63 - shift is even and n
  // lies in [2^126, 2^128), as integer_sqrt needs.
  const U128 n = U128{u.significand} << shift;
  const std::uint64_t root = integer_sqrt(n);
  const U128 remainder = n - U128{root} * root;
  // The true root lies in [root, root + 1); it is at least root + 1/2 exactly when
  // the remainder exceeds root, and never equals it.
  std::uint64_t below = 0;
  // The root already fills 64 bits, so rounding needs only to know on which side of one half the
  // rest lies. One quarter or three quarters stands in for the true fraction; an exact square
  // keeps zero.
  if (remainder != 0) below = remainder > root ? 0xC000000000000000ull : 0x4000000000000000ull;
  Exact exact;
  // The division is exact because the shift made the sum even. For 2 the exponent is 1 and the
  // shift 64, so (1 - 127) / 2 + 63 = 0, the exponent of 1.414.
  exact.exponent = (u.exponent - 63 - shift) / 2 + 63;
  exact.significand = (U128{root} << 64) | below;
  return x87::round_to_extended(exact);
}

// Magnitude key that orders the canonical encodings of finite numbers and infinities.
U128 magnitude_key(Bits x) {
  // The exponent sits above the significand, so one integer comparison orders both. The sign is
  // dropped, and the caller must allow for it.
  return (U128{static_cast<std::uint16_t>(x.sign_exponent & 0x7fff)} << 64) | x.significand;
}

// Rounds an unpacked number straight to float or double and assembles its encoding. `Word` must be
// the unsigned integer of the same size as `Float`, since the result is copied over bit for bit.
template <typename Float, typename Word>
Float pack_binary(const Unpacked& u, x87::Format format) {
  constexpr int kFractionBits = std::numeric_limits<Float>::digits - 1;
  constexpr int kExponentBias = std::numeric_limits<Float>::max_exponent - 1;
  const Word sign = Word{u.negative ? 1u : 0u} << (sizeof(Word) * 8 - 1);
  const Word all_exponent = Word{(Word{1} << (sizeof(Word) * 8 - 1 - kFractionBits)) - 1}
                            << kFractionBits;
  Word word = sign;
  switch (u.kind) {
    case Kind::kZero:
      break;
    case Kind::kInfinite:
      word |= all_exponent;
      break;
    case Kind::kNaN:
      // The top payload bits are kept and the rest dropped. Setting the quiet bit also keeps the
      // fraction from being zero, which would read as infinity.
      word |= all_exponent | (Word{1} << (kFractionBits - 1)) |
              static_cast<Word>((u.significand & ~x87::kIntegerBit) >> (63 - kFractionBits));
      break;
    case Kind::kFinite: {
      Exact exact;
      exact.negative = u.negative;
      exact.exponent = u.exponent;
      exact.significand = U128{u.significand} << 64;
      const x87::Rounded r = x87::round_to(exact, format);
      if (r.infinite) {
        word |= all_exponent;
      } else if ((r.significand >> kFractionBits) == 0) {
        // Without the leading bit the number is subnormal or has rounded to zero, and its exponent
        // field stays zero.
        word |= static_cast<Word>(r.significand);
      } else {
        // The leading one is implied in the format, so it is masked off. 1.0f has exponent 0 and
        // an empty fraction, which gives 0x3f800000.
        word |= static_cast<Word>(static_cast<Word>(r.exponent + kExponentBias) << kFractionBits) |
                static_cast<Word>(r.significand & ((std::uint64_t{1} << kFractionBits) - 1));
      }
      break;
    }
  }
  Float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// Widening is exact, because the extended format has more significand and exponent bits than float
// or double. The final rounding therefore only brings the number into its normalised encoding.
template <typename Float, typename Word>
Bits unpack_binary(Float value) {
  constexpr int kFractionBits = std::numeric_limits<Float>::digits - 1;
  constexpr int kExponentBias = std::numeric_limits<Float>::max_exponent - 1;
  constexpr int kExponentMask = (1 << (sizeof(Word) * 8 - 1 - kFractionBits)) - 1;
  Word word;
  std::memcpy(&word, &value, sizeof word);
  const bool negative = (word >> (sizeof(Word) * 8 - 1)) != 0;
  const int biased = static_cast<int>(word >> kFractionBits) & kExponentMask;
  const std::uint64_t fraction = word & ((Word{1} << kFractionBits) - 1);
  if (biased == kExponentMask) {
    if (fraction == 0) return x87::infinity(negative);
    const Bits nan{x87::kIntegerBit | (fraction << (63 - kFractionBits)),
                   static_cast<std::uint16_t>(negative ? 0xffff : 0x7fff)};
    return x87::quieted(nan);
  }
  if (biased == 0 && fraction == 0) return x87::signed_zero(negative);
  Exact exact;
  exact.negative = negative;
  if (biased == 0) {
    // Subnormals share the exponent of the smallest normal numbers but have no implied one. The
    // least float has fraction 1, shifted by 104 with exponent -126: 2^(104 - 127 - 126) = 2^-149.
    exact.exponent = 1 - kExponentBias;
    exact.significand = U128{fraction} << (127 - kFractionBits);
  } else {
    exact.exponent = biased - kExponentBias;
    exact.significand = U128{fraction | (std::uint64_t{1} << kFractionBits)}
                        << (127 - kFractionBits);
  }
  return x87::round_to_extended(exact);
}

// The integer part of a finite number, and whether a fraction was dropped.
std::uint64_t integer_part(const Unpacked& u, bool& inexact) {
  inexact = false;
  if (u.kind != Kind::kFinite) return 0;
  if (u.exponent < 0) {
    inexact = true;
    return 0;
  }
  // Between 63 and 1 fraction bits for magnitudes from 1 up to 2^63. For 2.5 the exponent is 1,
  // the shift 62, and the result 2.
  const int shift = 63 - u.exponent;
  if (shift <= 0) return u.significand;  // whole already (and too large if shift < 0)
  inexact = (u.significand & ((std::uint64_t{1} << shift) - 1)) != 0;
  return u.significand >> shift;
}

// Up and down mean towards plus and minus infinity, so their effect on the magnitude depends on
// the sign.
enum class Direction { kNearest, kUp, kDown, kTowardsZero };

// Splits the magnitude into whole and fraction, decides whether to add one to the whole, and puts
// the sign back.
Bits round_integral(Bits x, Direction direction) {
  const Unpacked u = x87::unpack(x);
  if (u.kind == Kind::kNaN) return x87::quieted(x);
  // From 2^63 on there are no fraction bits. Zeros and infinities also return unchanged, sign
  // included.
  if (u.kind != Kind::kFinite || u.exponent >= 63) return x;
  std::uint64_t whole = 0;
  bool up = false;
  if (u.exponent < -1) {
    // The magnitude is nonzero but below one half, so nearest gives zero and only rounding away
    // from zero gives one.
    up = direction == (u.negative ? Direction::kDown : Direction::kUp);
  } else {
    const int shift = 63 - u.exponent;  // 1 to 64
    // A shift of 64, for magnitudes in [1/2, 1), is undefined on a 64-bit word, so the whole part
    // and the fraction are set separately.
    whole = shift == 64 ? 0 : u.significand >> shift;
    const std::uint64_t fraction =
        shift == 64 ? u.significand : u.significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    switch (direction) {
      case Direction::kNearest:
        // Ties go to the even whole number: 2.5 stays at 2, while 159.5 has the odd whole 159 and
        // goes to 160.
        up = fraction > half || (fraction == half && (whole & 1) != 0);
        break;
      case Direction::kUp:
        up = !u.negative && fraction != 0;
        break;
      case Direction::kDown:
        up = u.negative && fraction != 0;
        break;
      case Direction::kTowardsZero:
        break;
    }
  }
  // At least one bit was shifted out, so `whole` is below 2^63 and cannot overflow.
  if (up) ++whole;
  // The sign survives a zero result: ceil(-0.25) is -0.
  if (whole == 0) return x87::signed_zero(u.negative);
  Exact exact;
  exact.negative = u.negative;
  exact.exponent = 63;
  exact.significand = U128{whole} << 64;
  return x87::round_to_extended(exact);
}

}  // namespace

SoftExtended::SoftExtended(float value) {
  // Every Single read in an expression comes through here: normal floats directly.
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  const std::uint32_t biased = (word >> 23) & 0xff;
  if (biased != 0 && biased != 0xff) {
    // Adds the implied one at bit 23 and moves it to bit 63. The exponent is only rebiased, as
    // each normal float is normal here too.
    bits_ = {(std::uint64_t{word & 0x7fffff} | 0x800000) << 40,
             static_cast<std::uint16_t>(((word >> 16) & 0x8000) | (biased - 127 + x87::kBias))};
    return;
  }
  // Zeros, subnormals, infinities and NaNs.
  bits_ = unpack_binary<float, std::uint32_t>(value);
}
SoftExtended::SoftExtended(double value) : bits_(unpack_binary<double, std::uint64_t>(value)) {}

// Sign and magnitude come separately, so the full ranges of both signed and unsigned 64-bit
// integers fit. `negative` has no effect on a zero magnitude.
SoftExtended SoftExtended::from_integer(bool negative, std::uint64_t magnitude) {
  if (magnitude == 0) return SoftExtended();
  Exact exact;
  exact.negative = negative;
  exact.exponent = 63;
  exact.significand = U128{magnitude} << 64;
  return SoftExtended(x87::round_to_extended(exact));
}

SoftExtended::operator float() const {
  // Every store to a Single comes through here: results in float's normal range
  // directly.
  const int exponent = (bits_.sign_exponent & 0x7fff) - x87::kBias;
  // The exponent test also turns away infinities and NaNs, whose exponent field is the largest.
  if (exponent >= -126 && exponent <= 127 && (bits_.significand & x87::kIntegerBit) != 0) {
    std::uint64_t kept = bits_.significand >> 40;
    const std::uint64_t rest = bits_.significand & ((std::uint64_t{1} << 40) - 1);
    constexpr std::uint64_t kHalf = std::uint64_t{1} << 39;
    // Keeps 24 bits and rounds on the other 40, ties to even. For 1/3, 0xaaaaaa is followed by
    // more than half and becomes 0xaaaaab, so the float is 0x3eaaaaab.
    if (rest > kHalf || (rest == kHalf && (kept & 1) != 0)) ++kept;
    int biased = exponent + 127;
    // Rounding up 0xffffff carries into a 25th bit; halving loses nothing, since the low bit is
    // then zero.
    if (kept >> 24 != 0) {
      kept >>= 1;
      ++biased;
    }
    // A carry out of the largest float exponent falls through to the general path, which starts
    // again from the unrounded bits, so the value is still rounded once.
    if (biased < 0xff) {
      const std::uint32_t word = (static_cast<std::uint32_t>(bits_.sign_exponent & 0x8000) << 16) |
                                 (static_cast<std::uint32_t>(biased) << 23) |
                                 static_cast<std::uint32_t>(kept & 0x7fffff);
      float value;
      std::memcpy(&value, &word, sizeof value);
      return value;
    }
  }
  return pack_binary<float, std::uint32_t>(x87::unpack(bits_), x87::kFloat);
}
SoftExtended::operator double() const {
  return pack_binary<double, std::uint64_t>(x87::unpack(bits_), x87::kDouble);
}

// Truncates towards zero. NaNs, infinities and values out of range all give the smallest int64.
std::int64_t SoftExtended::to_int64() const {
  const Unpacked u = x87::unpack(bits_);
  constexpr std::int64_t kIndefinite = std::numeric_limits<std::int64_t>::min();
  if (u.kind == Kind::kNaN || u.kind == Kind::kInfinite) return kIndefinite;
  // From 2^64 on, integer_part would return the bare significand, which is not the number's value.
  if (u.kind == Kind::kFinite && u.exponent > 63) return kIndefinite;
  bool inexact = false;
  const std::uint64_t whole = integer_part(u, inexact);
  // The negative side reaches one further: -2^63 is representable, while +2^63 is out of range.
  if (u.negative)
    return whole > (std::uint64_t{1} << 63) ? kIndefinite : static_cast<std::int64_t>(0 - whole);
  return whole >= (std::uint64_t{1} << 63) ? kIndefinite : static_cast<std::int64_t>(whole);
}

// A negative number wraps modulo 2^64, so -1 gives 2^64 - 1. NaNs, infinities and magnitudes from
// 2^64 on give 0.
std::uint64_t SoftExtended::to_uint64() const {
  const Unpacked u = x87::unpack(bits_);
  if (u.kind != Kind::kFinite || u.exponent > 63) return 0;
  bool inexact = false;
  const std::uint64_t whole = integer_part(u, inexact);
  return u.negative ? 0 - whole : whole;
}

SoftExtended& SoftExtended::operator+=(SoftExtended other) { return *this = *this + other; }
SoftExtended& SoftExtended::operator-=(SoftExtended other) { return *this = *this - other; }
SoftExtended& SoftExtended::operator*=(SoftExtended other) { return *this = *this * other; }
SoftExtended& SoftExtended::operator/=(SoftExtended other) { return *this = *this / other; }

SoftExtended operator+(SoftExtended a, SoftExtended b) {
  return SoftExtended::from_bits(add(a.bits(), b.bits(), false));
}
SoftExtended operator-(SoftExtended a, SoftExtended b) {
  return SoftExtended::from_bits(add(a.bits(), b.bits(), true));
}
SoftExtended operator*(SoftExtended a, SoftExtended b) {
  return SoftExtended::from_bits(multiply(a.bits(), b.bits()));
}
SoftExtended operator/(SoftExtended a, SoftExtended b) {
  return SoftExtended::from_bits(divide(a.bits(), b.bits()));
}
// Changes the sign without arithmetic, so negating +0 gives -0, whereas 0 - 0 gives +0.
SoftExtended operator-(SoftExtended a) { return SoftExtended::from_bits(x87::negated(a.bits())); }

bool operator==(SoftExtended a, SoftExtended b) {
  const Unpacked ua = x87::unpack(a.bits());
  const Unpacked ub = x87::unpack(b.bits());
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return false;
  if (ua.kind == Kind::kZero && ub.kind == Kind::kZero) return true;
  // Comparing encodings works only because equal nonzero numbers share a single canonical
  // encoding.
  return a.bits() == b.bits();
}

bool operator<(SoftExtended a, SoftExtended b) {
  const Unpacked ua = x87::unpack(a.bits());
  const Unpacked ub = x87::unpack(b.bits());
  if (ua.kind == Kind::kNaN || ub.kind == Kind::kNaN) return false;
  // Must precede the sign test, which would otherwise put -0 below +0.
  if (ua.kind == Kind::kZero && ub.kind == Kind::kZero) return false;
  if (ua.negative != ub.negative) return ua.negative;
  const U128 ka = magnitude_key(a.bits());
  const U128 kb = magnitude_key(b.bits());
  // Among negative numbers the larger magnitude is the smaller value.
  return ua.negative ? kb < ka : ka < kb;
}

// Not written as !(b < a), which would be true when either operand is a NaN.
bool operator<=(SoftExtended a, SoftExtended b) { return a < b || a == b; }

SoftExtended sqrt(SoftExtended x) { return SoftExtended::from_bits(square_root(x.bits())); }
SoftExtended fabs(SoftExtended x) { return SoftExtended::from_bits(x87::absolute(x.bits())); }
SoftExtended nearbyint(SoftExtended x) {
  return SoftExtended::from_bits(round_integral(x.bits(), Direction::kNearest));
}
SoftExtended ceil(SoftExtended x) {
  return SoftExtended::from_bits(round_integral(x.bits(), Direction::kUp));
}
SoftExtended floor(SoftExtended x) {
  return SoftExtended::from_bits(round_integral(x.bits(), Direction::kDown));
}
SoftExtended trunc(SoftExtended x) {
  return SoftExtended::from_bits(round_integral(x.bits(), Direction::kTowardsZero));
}
// A NaN gives way to the other operand, so the result is a NaN only when both are. Equal operands,
// including zeros of opposite sign, return `a`.
SoftExtended fmin(SoftExtended a, SoftExtended b) {
  if (isnan(a)) return b;
  if (isnan(b)) return a;
  return b < a ? b : a;
}
bool isnan(SoftExtended x) { return x87::unpack(x.bits()).kind == Kind::kNaN; }
bool isinf(SoftExtended x) { return x87::unpack(x.bits()).kind == Kind::kInfinite; }
bool isfinite(SoftExtended x) {
  const Kind kind = x87::unpack(x.bits()).kind;
  return kind == Kind::kZero || kind == Kind::kFinite;
}

std::ostream& operator<<(std::ostream& out, SoftExtended x) {
  char text[64];
  // The decimal passes through double and may lose digits, overflow or vanish, so the exact
  // encoding follows it. The longest text is well under 64 characters.
  std::snprintf(text, sizeof text, "%.21g (%04x:%016" PRIx64 ")", static_cast<double>(x),
                x.bits().sign_exponent, x.bits().significand);
  return out << text;
}

SoftExtended sin(SoftExtended x) { return SoftExtended::from_bits(trig::sine(x.bits())); }
SoftExtended cos(SoftExtended x) { return SoftExtended::from_bits(trig::cosine(x.bits())); }
SoftExtended atan(SoftExtended x) { return SoftExtended::from_bits(trig::arctangent(x.bits())); }

}  // namespace zeda
