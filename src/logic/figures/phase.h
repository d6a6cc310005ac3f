// SPDX-License-Identifier: MIT
#pragma once

#include "logic/shared/shared.h"

namespace zeda {

// The phase finder: places phase_target in the band of the series phase_start,
// phase_start/4, phase_start/16, ... that holds it and returns in phase_angle its
// position there, 0 at the top of the band and pi_value at its bottom. Both inputs
// must be positive.
void ripple_phase(Shared& s);

}  // namespace zeda
