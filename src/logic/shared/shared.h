// SPDX-License-Identifier: MIT
#pragma once

#include "numbers/single.h"
#include "pc/keyboard.h"

namespace zeda {

// The shared variables of the program's logic, all Singles that hold 0 at start.
// One instance lives for a whole run; the routines of the scene read and write it.
struct Shared {
  // Start-up values of the scene script.
  Single frame_delay;
  Single pi_value;
  Single scene_size;
  Single ripple_extent;
  Single seg_x1, seg_y1, seg_x2, seg_y2;
  Single wave_step;
  Single wave_height;
  Single wave_ribs;
  Single wave_curl;
  Single ripple_step;
  Single ripple_spin;
  Single ripple_lobes;
  Single ripple_arcs;
  Single ripple_cx, ripple_cy;

  // Frame pages and playback.
  Single current_page;
  KeyString speed_key;
  Single delay_count;

  // The travelling wave.
  Single wave_curl_now;
  Single seg_dx, seg_dy, seg_length, seg_angle;
  Single wave_pos, wave_phase, wave_env;
  Single rib_spacing, rib_index, rib_offset, rib_twist, rib_curl, rib_x, rib_y;

  // The phase finder.
  Single phase_target, phase_start, phase_angle;
  Single phase_ratio, phase_lower, phase_upper, phase_width, phase_offset;

  // The radial ripple.
  Single ripple_radius;
  Single rim_points, rim_step, rim_angle;
  Single lobe_span, ripple_direction, arc_centre, radius_change, arc_spacing, arc_offset;
};

}  // namespace zeda
