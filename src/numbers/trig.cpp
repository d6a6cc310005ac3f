// SPDX-License-Identifier: MIT
#include "numbers/trig.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "numbers/trig_tables.h"

namespace zeda::trig {

namespace {

using x87::Bits;
using x87::Kind;
using x87::U128;
using x87::Unpacked;
using DD = DoubleDouble;

// Double-double arithmetic after Dekker and Knuth. The products are split by hand
// rather than fused, so that no CPU's multiply-add changes a bit.
DD two_sum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

DD quick_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

DD split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

DD two_product(double a, double b) {
  const double p = a * b;
  const DD x = split(a);
  const DD y = split(b);
  return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
}

DD add(DD a, DD b) {
  DD s = two_sum(a.hi, b.hi);
  const DD t = two_sum(a.lo, b.lo);
  s.lo += t.hi;
  s = quick_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return quick_two_sum(s.hi, s.lo);
}

DD negative(DD a) { return {-a.hi, -a.lo}; }

DD multiply(DD a, DD b) {
  DD p = two_product(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quick_two_sum(p.hi, p.lo);
}

DD divide(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = add(a, negative(multiply({q1, 0}, b)));
  const double q2 = r.hi / b.hi;
  r = add(r, negative(multiply({q2, 0}, b)));
  const double q3 = r.hi / b.hi;
  return add(quick_two_sum(q1, q2), {q3, 0});
}

// 2^n for a normal double exponent.
double power_of_two(int n) {
  const std::uint64_t word = static_cast<std::uint64_t>(n + 1023) << 52;
  double value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// The high 128 bits of the 256-bit product, exactly (truncated).
U128 high_product(U128 a, U128 b) {
  const auto a_high = static_cast<std::uint64_t>(a >> 64);
  const auto a_low = static_cast<std::uint64_t>(a);
  const auto b_high = static_cast<std::uint64_t>(b >> 64);
  const auto b_low = static_cast<std::uint64_t>(b);
  const U128 high = U128{a_high} * b_high;
  const U128 cross1 = U128{a_high} * b_low;
  const U128 cross2 = U128{a_low} * b_high;
  const U128 low = U128{a_low} * b_low;
  const U128 middle = (cross1 & ~std::uint64_t{0}) + (cross2 & ~std::uint64_t{0}) + (low >> 64);
  return high + (cross1 >> 64) + (cross2 >> 64) + (middle >> 64);
}

U128 fixed(Fixed f) { return (U128{f.high} << 64) | f.low; }

// significand * 2^(exponent - 63), exactly, for exponents well inside double's range.
DD to_double_double(std::uint64_t significand, int exponent) {
  const double scale = power_of_two(exponent - 63);
  const auto hi = static_cast<double>(significand & ~std::uint64_t{0x7ff}) * scale;
  const auto lo = static_cast<double>(significand & 0x7ff) * scale;
  return quick_two_sum(hi, lo);
}

struct DoubleParts {
  bool negative;
  int exponent;               // of the leading bit
  std::uint64_t significand;  // 53 bits, leading bit set
};

// A normal nonzero double taken apart.
DoubleParts parts_of(double x) {
  std::uint64_t word;
  std::memcpy(&word, &x, sizeof word);
  return {(word >> 63) != 0, static_cast<int>((word >> 52) & 0x7ff) - 1023,
          (word & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)};
}

// hi + lo, exactly, rounded once to the double-extended format.
Bits round_to_extended(DD v) {
  const DoubleParts hi = parts_of(v.hi);
  x87::Exact exact;
  exact.negative = hi.negative;
  exact.exponent = hi.exponent + 1;
  U128 sum = U128{hi.significand} << 74;
  if (v.lo != 0) {
    const DoubleParts lo = parts_of(v.lo);
    const int shift = lo.exponent - hi.exponent + 74;
    U128 part = 0;
    if (shift >= 0) {
      part = U128{lo.significand} << shift;
    } else if (shift > -64) {
      part = lo.significand >> -shift;
      exact.sticky = (lo.significand & ((std::uint64_t{1} << -shift) - 1)) != 0;
    } else {
      exact.sticky = true;
    }
    if (lo.negative == hi.negative) {
      sum += part;
    } else {
      sum -= part + (exact.sticky ? 1 : 0);
    }
  }
  exact.significand = sum;
  return x87::round_to_extended(exact);
}

// Horner's rule over coefficients[first..count-1] in double, then over
// coefficients[0..first-1] in double-double: the terms from `first` on are below
// 2^-50 of the sum, so double precision carries them well past 2^-100.
DD series(const DD* coefficients, int count, int first, DD z) {
  double tail = coefficients[count - 1].hi;
  for (int k = count - 2; k >= first; --k) tail = tail * z.hi + coefficients[k].hi;
  DD sum{tail, 0};
  for (int k = first - 1; k >= 0; --k) sum = add(multiply(sum, z), coefficients[k]);
  return sum;
}

// arctan t for |t| <= 1/128.
DD arctangent_kernel(DD t) {
  const DD z = multiply(t, t);
  return add(t, multiply(multiply(t, z), series(kAtanCoefficients, kAtanTerms, 3, z)));
}

// |x| = significand * 2^(exponent - 63) as quadrant * pi/2 + r with |r| <= pi/4;
// |r| = magnitude * 2^(exponent - 127), the magnitude's bit 127 set (or zero).
struct Reduced {
  int quadrant;
  bool negative;
  U128 magnitude;
  int exponent;
};

// Words of 2/pi in each product: with the 128 bits of headroom below the quadrant
// the fraction keeps at least 190 bits, far more than the closest approach of a
// 64-bit argument to a multiple of pi/2 cancels.
constexpr int kWords = 5;
constexpr int kBits = 64 * (kWords + 1);

bool bit_at(const std::uint64_t* p, int position) {
  if (position >= kBits) return false;
  return ((p[position / 64] >> (position % 64)) & 1) != 0;
}

// Clears the bits of p from `point` up.
void keep_below(std::uint64_t* p, int point) {
  for (int w = 0; w <= kWords; ++w) {
    const int low = 64 * w;
    if (low >= point) {
      p[w] = 0;
    } else if (point - low < 64) {
      p[w] &= (std::uint64_t{1} << (point - low)) - 1;
    }
  }
}

Reduced reduce(std::uint64_t significand, int exponent) {
  // Words whose products with the significand are whole multiples of 4 (a whole
  // number of turns) are skipped.
  const int first = exponent < 129 ? 0 : (exponent - 129) / 64 + 1;
  std::uint64_t p[kWords + 1] = {};  // little-endian
  U128 carry = 0;
  std::uint64_t high = 0;
  for (int j = 0; j < kWords; ++j) {
    const U128 product = U128{significand} * kTwoOverPi[first + kWords - 1 - j];
    carry += static_cast<std::uint64_t>(product);
    carry += high;
    p[j] = static_cast<std::uint64_t>(carry);
    carry >>= 64;
    high = static_cast<std::uint64_t>(product >> 64);
  }
  p[kWords] = static_cast<std::uint64_t>(carry + high);
  // x * 2/pi = p * 2^-point, modulo 4.
  const int point = 127 + 64 * (first + kWords - 1) - exponent;
  int quadrant = (bit_at(p, point) ? 1 : 0) + (bit_at(p, point + 1) ? 2 : 0);
  keep_below(p, point);  // the fraction only
  bool negative = false;
  if (bit_at(p, point - 1)) {
    // A fraction of a half or more is the next quadrant less 1 - fraction.
    quadrant = (quadrant + 1) & 3;
    negative = true;
    std::uint64_t borrow = 1;
    for (int w = 0; w <= kWords; ++w) {
      p[w] = ~p[w] + borrow;
      borrow = (borrow != 0 && p[w] == 0) ? 1 : 0;
    }
    keep_below(p, point);
  }
  int top = kWords;
  while (top >= 0 && p[top] == 0) --top;
  if (top < 0) return {quadrant, false, 0, 0};
  // The 128 bits from the leading one down, times pi/2.
  const int lead = 63 - __builtin_clzll(p[top]);
  U128 window = 0;
  for (int b = 0; b < 3; ++b) {
    const int w = top - b;
    const std::uint64_t word = w >= 0 ? p[w] : 0;
    // Bit i of this word lands at bit i + shift of the window.
    const int shift = 64 * (1 - b) + (63 - lead);
    if (shift >= 128 || shift <= -64) continue;
    if (shift >= 0) {
      window |= U128{word} << shift;
    } else {
      window |= U128{word >> -shift};
    }
  }
  const int scale = 64 * top + lead - point;           // the window is window * 2^(scale - 127)
  U128 r = high_product(window, fixed(kHalfPiFixed));  // r * 2^(scale - 126)
  const int zeros = x87::leading_zeros(r);
  r <<= zeros;
  return {quadrant, negative, r, scale + 1 - zeros};
}

constexpr std::uint64_t kQuarterPiSignificand = 0xC90FDAA22168C234ull;  // just below pi/4, at 2^-1

Reduced reduce_argument(const Unpacked& u) {
  if (u.exponent < -1 || (u.exponent == -1 && u.significand <= kQuarterPiSignificand)) {
    return {0, false, U128{u.significand} << 64, u.exponent};
  }
  return reduce(u.significand, u.exponent);
}

// Taylor coefficients in 0.128 fixed point: kInverseFactorial[n] = 1/n!, truncated.
constexpr auto kInverseFactorial = [] {
  std::array<U128, 16> inverse{};
  U128 factorial = 1;
  for (int n = 1; n < 16; ++n) {
    factorial *= static_cast<unsigned>(n);
    inverse[n] = ~U128{0} / factorial;
  }
  return inverse;
}();

// c(1) - z (c(2) - z (c(3) - ... z c(7))) for z < 2^-16, where c(k) is 1/(2k+1)!
// for the sine's series and 1/(2k)! for the cosine's; the terms left out are below
// 2^-140.
U128 series(U128 z, int offset) {
  U128 sum = kInverseFactorial[14 + offset];
  for (int k = 6; k >= 1; --k) sum = kInverseFactorial[2 * k + offset] - high_product(z, sum);
  return sum;
}

// sin r or cos r for 0 <= r <= pi/4, exact to a few units of 2^-127: from the
// nearest step a = j/128 of the table and t = r - a, |t| <= 2^-8, as
// sin a cos t + cos a sin t or cos a cos t - sin a sin t.
x87::Exact sine_or_cosine(const Reduced& r, bool cosine) {
  x87::Exact exact;
  exact.sticky = true;  // of a nonzero rational both are irrational: never a tie
  const int shift = -(r.exponent + 1);
  const U128 fraction = shift >= 128 ? 0 : r.magnitude >> shift;  // r in 0.128 fixed point
  const auto step = static_cast<int>((fraction + (U128{1} << 120)) >> 121);
  const U128 a = U128{static_cast<unsigned>(step)} << 121;
  const bool t_negative = fraction < a;
  const U128 t = t_negative ? a - fraction : fraction - a;
  const U128 z = high_product(t, t);
  const U128 sine_part = high_product(z, series(z, 1));  // t - sin t = t * sine_part
  if (!cosine && step == 0) {
    // Relative to r itself, however small.
    exact.exponent = r.exponent;
    exact.significand = r.magnitude - high_product(r.magnitude, sine_part);
    return exact;
  }
  const U128 sine_t = t - high_product(t, sine_part);
  const U128 one_minus_cosine_t = high_product(z, series(z, 0));
  const U128 sine_a = fixed(kSineCosineStep[step].sine);      // 1.127
  const U128 cosine_a = fixed(kSineCosineStep[step].cosine);  // 1.127
  U128 v;
  if (cosine) {
    v = cosine_a - high_product(cosine_a, one_minus_cosine_t);
    const U128 w = high_product(sine_a, sine_t);
    v = t_negative ? v + w : v - w;
  } else {
    v = sine_a - high_product(sine_a, one_minus_cosine_t);
    const U128 w = high_product(cosine_a, sine_t);
    v = t_negative ? v - w : v + w;
  }
  exact.exponent = 0;  // v * 2^-127
  exact.significand = v;
  return exact;
}

// Below 2^-32 the first Taylor term is under half an ulp of the result.
constexpr int kTinyExponent = -33;

}  // namespace

Bits sine(Bits x) {
  const Unpacked u = x87::unpack(x);
  if (u.kind == Kind::kNaN) return x87::quieted(x);
  if (u.kind == Kind::kInfinite) return x87::kIndefinite;
  if (u.kind == Kind::kZero || u.exponent <= kTinyExponent) return x;
  const Reduced r = reduce_argument(u);
  if (r.magnitude == 0) return x87::signed_zero(u.negative);
  x87::Exact v = sine_or_cosine(r, (r.quadrant & 1) != 0);
  // sin(-x) = -sin x; quadrants 2 and 3 negate; sin(-r) = -sin r, cos(-r) = cos r.
  const bool r_sign = (r.quadrant & 1) == 0 && r.negative;
  v.negative = u.negative != (((r.quadrant & 2) != 0) != r_sign);
  return x87::round_to_extended(v);
}

Bits cosine(Bits x) {
  const Unpacked u = x87::unpack(x);
  if (u.kind == Kind::kNaN) return x87::quieted(x);
  if (u.kind == Kind::kInfinite) return x87::kIndefinite;
  if (u.kind == Kind::kZero || u.exponent <= kTinyExponent) return {x87::kIntegerBit, x87::kBias};
  const Reduced r = reduce_argument(u);
  if (r.magnitude == 0) return {x87::kIntegerBit, x87::kBias};
  x87::Exact v = sine_or_cosine(r, (r.quadrant & 1) == 0);
  // cos(q pi/2 + r) is cos r, -sin r, -cos r, sin r for q = 0 to 3.
  const bool r_sign = (r.quadrant & 1) != 0 && r.negative;
  v.negative = (r.quadrant == 1 || r.quadrant == 2) != r_sign;
  return x87::round_to_extended(v);
}

Bits arctangent(Bits x) {
  const Unpacked u = x87::unpack(x);
  if (u.kind == Kind::kNaN) return x87::quieted(x);
  if (u.kind == Kind::kZero || (u.kind == Kind::kFinite && u.exponent <= kTinyExponent)) return x;
  // Beyond 2^100, pi/2 - arctan x is far below half an ulp of pi/2, which is not
  // that close to a rounding boundary.
  if (u.kind == Kind::kInfinite || u.exponent >= 100) {
    const Bits half_pi = round_to_extended(kHalfPi);
    return u.negative ? x87::negated(half_pi) : half_pi;
  }
  DD a = to_double_double(u.significand, u.exponent);
  const bool above_one = a.hi > 1 || (a.hi == 1 && a.lo > 0);
  if (above_one) a = divide({1, 0}, a);
  // arctan a = arctan c + arctan((a - c) / (1 + a c)) for the step c nearest a.
  const int step = static_cast<int>(a.hi * kAtanSteps + 0.5);
  DD v;
  if (step == 0) {
    v = arctangent_kernel(a);
  } else {
    const double c = static_cast<double>(step) / kAtanSteps;
    const DD t = divide(add(a, {-c, 0}), add({1, 0}, multiply(a, {c, 0})));
    v = add(kAtanStep[step], arctangent_kernel(t));
  }
  if (above_one) v = add(kHalfPi, negative(v));
  if (u.negative) v = negative(v);
  return round_to_extended(v);
}

}  // namespace zeda::trig
