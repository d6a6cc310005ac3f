// SPDX-License-Identifier: MIT
#include "logic/figures/wave.h"

#include "logic/figures/checks.h"
#include "logic/figures/phase.h"
#include "logic/frames/playback.h"

namespace zeda {

namespace {

// Moves a chevron along a segment, one position per frame. draw_wave_segment derives length and
// angle once; then each pass gets a phase from ripple_phase, sizes the envelope with it, lets
// plot_arm place both arms and closes the frame before moving on. plot_arm reads its inputs from
// Shared, so wave_pos, wave_env, wave_curl_now and the seg_ fields must be set first.
enum class Arm { kFirst, kSecond };

// Plots the wave_ribs points of one arm. The first arm leaves the tip towards
// seg_angle - pi_value/2 and bends by +rib_twist, the second is its mirror image.
void plot_arm(Shared& s, Services& io, Arm arm) {
  s.rib_spacing = s.wave_env / s.wave_ribs;
  s.rib_offset = 0;
  const Single bound = s.wave_ribs;
  for (s.rib_index = 1; !(s.rib_index > bound); s.rib_index = s.rib_index + 1) {
    // The twist grows evenly from 0 at the tip. With 4 ribs the last offset is 3/4 of wave_env, so
    // the last twist is 3/4 of wave_curl_now.
    s.rib_twist = s.wave_curl_now * s.rib_offset / s.wave_env;
    s.rib_curl = sin(s.rib_twist) * s.rib_offset;
    if (arm == Arm::kFirst) {
      s.rib_x = cos(s.seg_angle) * s.wave_pos + s.seg_x1 +
                cos(s.seg_angle - s.pi_value / 2) * s.rib_offset +
                cos(s.seg_angle + s.rib_twist) * s.rib_curl;
      s.rib_y = sin(s.seg_angle) * s.wave_pos + s.seg_y1 +
                sin(s.seg_angle - s.pi_value / 2) * s.rib_offset +
                sin(s.seg_angle + s.rib_twist) * s.rib_curl;
    } else {
      s.rib_x = cos(s.seg_angle) * s.wave_pos + s.seg_x1 +
                cos(s.pi_value / 2 + s.seg_angle) * s.rib_offset +
                cos(s.seg_angle - s.rib_twist) * s.rib_curl;
      s.rib_y = sin(s.seg_angle) * s.wave_pos + s.seg_y1 +
                sin(s.pi_value / 2 + s.seg_angle) * s.rib_offset +
                sin(s.seg_angle - s.rib_twist) * s.rib_curl;
    }
    io.plot_point(s.rib_x, s.rib_y, 9);
    s.rib_offset = s.rib_offset + s.rib_spacing;
  }
}

}  // namespace

void draw_wave_segment(Shared& s, Services& io) {
  require(s.wave_height > 0, "draw_wave_segment: wave_height must be positive");
  require(s.wave_ribs != 0, "draw_wave_segment: wave_ribs must not be 0");
  s.wave_curl_now = s.wave_curl;
  s.seg_dx = s.seg_x2 - s.seg_x1;
  s.seg_dy = s.seg_y2 - s.seg_y1;
  s.seg_length = sqrt(s.seg_dx * s.seg_dx + s.seg_dy * s.seg_dy);
  // wave_pos starts at 1, so a shorter segment would leave no positive distance to its end for
  // ripple_phase, and no positive wave_env for plot_arm to divide by.
  require(s.seg_length > 1, "draw_wave_segment: the segment must be longer than 1");
  if (s.seg_dx != 0) {
    s.seg_angle = atan(s.seg_dy / s.seg_dx);
    // atan covers only the right half-plane, so a leftward segment is turned by pi_value.
    if (s.seg_dx < 0) s.seg_angle = s.pi_value + s.seg_angle;
    if (s.seg_angle < 0) s.seg_angle = 2 * s.pi_value + s.seg_angle;
  } else {
    s.seg_angle = s.pi_value / 2;
    if (s.seg_dy < 0) s.seg_angle = s.pi_value / 2 + s.pi_value;
  }

  s.wave_pos = 1;
  do {
    if (s.seg_length / 2 > s.wave_pos) {
      s.phase_target = s.wave_pos;
    } else {
      // Past the middle the distance to the far end is used, which makes the phase symmetric: on a
      // length of 600, positions 1 and 599 both give 1. It stays positive because the loop stops
      // once wave_pos reaches seg_length.
      s.phase_target = s.seg_length - s.wave_pos;
    }
    s.phase_start = s.seg_length / 2;
    ripple_phase(s);
    s.wave_phase = s.phase_angle;

    s.wave_env = sin(s.wave_pos * s.pi_value / s.seg_length) * s.wave_height;
    // The envelope swings between 0.8 of the sine arch, in mid-band, and the full arch at band
    // edges.
    s.wave_env = fabs(cos(s.wave_phase)) * s.wave_env / 5 + s.wave_env * 0.8f;

    plot_arm(s, io, Arm::kFirst);
    plot_arm(s, io, Arm::kSecond);
    advance_frame(s, io);

    // The bend reverses from the frame after the first one past the middle.
    if (s.wave_pos > s.seg_length / 2) s.wave_curl_now = s.wave_curl * -1;
    // The advance uses the phase of the position this frame was drawn at.
    s.wave_pos = fabs(cos(s.wave_phase)) * s.wave_step + s.wave_pos + s.wave_step / 10;
  } while (!(s.wave_pos >= s.seg_length));
}

}  // namespace zeda
