// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>

namespace zeda {

// A condition the figures rely on and the scene always meets; a caller that breaks
// it has made a programming error, which is reported instead of looping forever or
// dividing by zero.
inline void require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

}  // namespace zeda
