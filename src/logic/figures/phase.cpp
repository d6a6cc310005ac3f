// SPDX-License-Identifier: MIT
#include "logic/figures/phase.h"

#include "logic/figures/checks.h"

namespace zeda {

// Quarters phase_start until it no longer exceeds phase_target, then scales the target's distance
// below the band's top to an angle.
void ripple_phase(Shared& s) {
  require(s.phase_target > 0 && s.phase_start > 0,
          "ripple_phase: phase_target and phase_start must be positive");
  s.phase_lower = s.phase_start;
  s.phase_ratio = 0.25f;
  // One pass runs even when phase_target exceeds phase_start, which then gives a negative angle.
  do {
    s.phase_lower = s.phase_lower * s.phase_ratio;
  } while (s.phase_lower > s.phase_target);
  s.phase_upper = s.phase_lower / s.phase_ratio;
  s.phase_width = s.phase_upper - s.phase_lower;
  s.phase_offset = s.phase_upper - s.phase_target;
  require(s.phase_width != 0, "ripple_phase: phase_target is too small to place in a band");
  s.phase_angle = s.pi_value * s.phase_offset / s.phase_width;
}

}  // namespace zeda
