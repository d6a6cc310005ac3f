// SPDX-License-Identifier: MIT
// Each operation of the software double-extended type against the x87's own, on
// operands like the figures' (coordinates, lengths and angles of a few hundred at
// most). The native sine, cosine and arctangent are measured twice: the program's
// own on long double, and the C library's sinl, cosl and atanl.

#include <benchmark/benchmark.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <random>

#include "numbers/extended.h"
#include "numbers/soft_extended.h"

namespace zeda {
namespace {

// A power of two, because the loops below wrap their index with the mask kCount - 1: after 1023,
// 1024 & 1023 gives 0. With another size the mask would skip some elements.
constexpr std::size_t kCount = 1024;

// The values depend on the seed alone, so the software and the native type are timed on the same
// sequence of floats. Dividing by 7 in T itself brings the range to about -100 to 100 and gives
// most values significant bits below a float's 24, so the operations don't run on short
// significands only.
template <typename T>
std::array<T, kCount> operands(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> spread(-700.0f, 700.0f);
  std::array<T, kCount> values{};
  for (T& v : values) v = T(spread(rng)) / T(7);
  return values;
}

// Seeds 1 and 2 give the two sides different operands. Both arrays are filled before the timed
// loop, and DoNotOptimize keeps the otherwise unused result from being dropped.
template <typename T, typename Op>
void binary(benchmark::State& state, Op op) {
  const std::array<T, kCount> a = operands<T>(1);
  const std::array<T, kCount> b = operands<T>(2);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(a[i], b[i]));
    i = (i + 1) & (kCount - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

template <typename T, typename Op>
void unary(benchmark::State& state, Op op) {
  const std::array<T, kCount> a = operands<T>(3);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(op(a[i]));
    i = (i + 1) & (kCount - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// The expression is pasted into both lambdas, so it must name its operands a and b and compile for
// either type. The last BENCHMARK has no semicolon: the line that uses the macro supplies it.
#define ZEDA_BINARY(name, expression)                                                       \
  void BM_Soft##name(benchmark::State& state) {                                             \
    binary<SoftExtended>(state, [](SoftExtended a, SoftExtended b) { return expression; }); \
  }                                                                                         \
  BENCHMARK(BM_Soft##name);                                                                 \
  void BM_Native##name(benchmark::State& state) {                                           \
    binary<long double>(state, [](long double a, long double b) { return expression; });    \
  }                                                                                         \
  BENCHMARK(BM_Native##name)

// Takes two expressions because the native side calls other functions than the software side, such
// as std::sqrt or the trig functions.
#define ZEDA_UNARY(name, soft_expression, native_expression)                    \
  void BM_Soft##name(benchmark::State& state) {                                 \
    unary<SoftExtended>(state, [](SoftExtended a) { return soft_expression; }); \
  }                                                                             \
  BENCHMARK(BM_Soft##name);                                                     \
  void BM_Native##name(benchmark::State& state) {                               \
    unary<long double>(state, [](long double a) { return native_expression; }); \
  }                                                                             \
  BENCHMARK(BM_Native##name)

ZEDA_BINARY(Add, a + b);
ZEDA_BINARY(Subtract, a - b);
ZEDA_BINARY(Multiply, a* b);
ZEDA_BINARY(Divide, a / b);
ZEDA_BINARY(Less, a < b);
// Operands are negative about half the time, so fabs keeps the root from becoming a NaN; its cost
// is part of both timings.
ZEDA_UNARY(Sqrt, sqrt(fabs(a)), std::sqrt(std::fabs(a)));
ZEDA_UNARY(ToFloat, static_cast<float>(a), static_cast<float>(a));
// The operand is first narrowed to a float, so this time includes the conversion measured by
// ToFloat.
ZEDA_UNARY(FromFloat, SoftExtended(static_cast<float>(a)),
           static_cast<long double>(static_cast<float>(a)));
// The native Extended rounds to an integer with rint (see extended.h).
ZEDA_UNARY(Nearbyint, nearbyint(a), std::rint(a));
ZEDA_UNARY(Ceil, ceil(a), std::ceil(a));
#if LDBL_MANT_DIG == 64
// The native timings of these three include the conversions to bits and back around each trig
// call.
ZEDA_UNARY(Sin, sin(a), long_double_of(trig::sine(bits_of(a))));
ZEDA_UNARY(Cos, cos(a), long_double_of(trig::cosine(bits_of(a))));
ZEDA_UNARY(Atan, atan(a), long_double_of(trig::arctangent(bits_of(a))));

// Uses the same seed 3 operands as BM_NativeSin, so the two times compare directly.
void BM_LibraryNativeSin(benchmark::State& state) {
  unary<long double>(state, [](long double a) { return std::sin(a); });
}
BENCHMARK(BM_LibraryNativeSin);
void BM_LibraryNativeCos(benchmark::State& state) {
  unary<long double>(state, [](long double a) { return std::cos(a); });
}
BENCHMARK(BM_LibraryNativeCos);
void BM_LibraryNativeAtan(benchmark::State& state) {
  unary<long double>(state, [](long double a) { return std::atan(a); });
}
BENCHMARK(BM_LibraryNativeAtan);
#endif

}  // namespace
}  // namespace zeda
