// SPDX-License-Identifier: MIT
#pragma once

// The program's own sine, cosine and arctangent of double-extended numbers, so
// that the pictures never depend on a platform's maths library. The sine and the
// cosine reduce the argument exactly (with every bit of 2/pi the largest argument
// needs) and evaluate in 128-bit fixed point from a table of sin and cos of j/128;
// the arctangent evaluates in double-double arithmetic. Before the one rounding to
// 64 bits each is within about 2^-100 of the exact value, relatively, so the
// result is correctly rounded unless the exact value lies that close to a rounding
// boundary, and within one ulp always. Only integer and IEEE double operations are
// used, so every CPU gives the same bits.

#include "numbers/x87_format.h"

namespace zeda::trig {

x87::Bits sine(x87::Bits x);
x87::Bits cosine(x87::Bits x);
x87::Bits arctangent(x87::Bits x);

}  // namespace zeda::trig
