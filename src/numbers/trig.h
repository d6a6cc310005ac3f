#pragma once

// The program's own sine, cosine and arctangent of double-extended numbers, so
// that the pictures never depend on a platform's maths library. Each argument is
// reduced exactly (every bit of 2/pi the largest argument needs), the function is
// evaluated in double-double arithmetic (about 100 correct bits) and the result
// rounded once to 64 bits: correctly rounded except where the exact result lies
// within about 2^-36 of an ulp from a rounding boundary, and within one ulp always.
// Only IEEE double operations are used, so every CPU gives the same bits.

#include "numbers/x87_format.h"

namespace zeda::trig {

x87::Bits sine(x87::Bits x);
x87::Bits cosine(x87::Bits x);
x87::Bits arctangent(x87::Bits x);

}  // namespace zeda::trig
