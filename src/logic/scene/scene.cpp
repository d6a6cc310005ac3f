// SPDX-License-Identifier: MIT
#include "logic/scene/scene.h"

#include "logic/figures/ripple.h"
#include "logic/figures/wave.h"
#include "logic/frames/playback.h"

namespace zeda {

namespace {

// Prepares the display and the shared variables, draws the figures, then hands over to playback.
// Parameters reach the figures through Shared, so they must be stored before each draw call.
// EnterPlayback cuts the drawing short but still leads to playback.
void set_segment(Shared& s, const Segment& segment) {
  s.seg_x1 = segment.x1;
  s.seg_x2 = segment.x2;
  s.seg_y1 = segment.y1;
  s.seg_y2 = segment.y2;
}

}  // namespace

void start_scene(Shared& s, Services& io) {
  io.print_text("1");
  s.frame_delay = kStartFrameDelay;
  s.pi_value = 3.1415594f;
  io.clear_screen();
  io.set_screen(7, 1, 0);
  io.clear_screen();
  io.set_colour(7);
  io.set_window(0, 1, 600, 400);
  io.clear_screen();

  // Set before the values derived from it: the extent becomes 400 and the wave height 200.
  s.scene_size = 400;
  s.ripple_extent = s.scene_size / 1;
  set_segment(s, kWaveSegments[0]);
  s.wave_step = 2;
  s.wave_height = s.scene_size / 2;
  s.wave_ribs = 4;
  s.wave_curl = -s.pi_value / 6;
  s.ripple_step = 2;
  s.ripple_spin = s.pi_value / 20;
  s.ripple_lobes = 2;
  s.ripple_arcs = 2;
}

void draw_scene(Shared& s, Services& io) {
  // Segment 0 is already in place from start_scene, so the loop begins at 1; a second call would
  // start with segment 3 instead.
  draw_wave_segment(s, io);
  for (int i = 1; i < 4; ++i) {
    set_segment(s, kWaveSegments[i]);
    draw_wave_segment(s, io);
  }
  // The point (300, 200) is the end that all four segments share.
  s.ripple_cx = 300;
  s.ripple_cy = 200;
  draw_ripple(s, io);
}

void main_script(Shared& s, Services& io) {
  start_scene(s, io);
  try {
    draw_scene(s, io);
  } catch (const EnterPlayback&) {
    // Enter during a frame: the rest of the scene is never drawn.
  }
  playback_loop(s, io);
}

}  // namespace zeda
