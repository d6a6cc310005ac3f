// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace zeda {

// What the show is doing, for a screen that tells it (the window's title).
struct ShowState {
  bool playback = false;          // false: the scene is being drawn
  std::int64_t frames_drawn = 0;  // the frames of the scene shown so far
  std::int64_t scene_frames = 0;  // the frames of the whole scene
  double frame_delay = 0;         // the playback's wait between pages, in passes
  double start_frame_delay = 0;   // the wait the show starts with: speed 1
  bool paused = false;
  friend bool operator==(const ShowState&, const ShowState&) = default;
};

// The machine behind a screen, as the screen's own keys reach it (the window's
// Pause key) and as its title tells it.
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  virtual ShowState show_state() const = 0;
  // Freezes the machine's time (true), or lets it go on where it stopped.
  virtual void set_paused(bool paused) = 0;
  // The show's time now, which stands still while it is paused: the time the
  // pictures shown are stamped with, and so the recordings' time too.
  virtual std::int64_t show_time_ns() = 0;
};

}  // namespace zeda
