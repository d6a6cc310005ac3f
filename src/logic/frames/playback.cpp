// SPDX-License-Identifier: MIT
#include "logic/frames/playback.h"

#include <cmath>

namespace zeda {

long page_number(Single value) {
  const Extended rounded = nearbyint(Extended(value));
  if (!(rounded >= -1 && rounded <= 255)) return -1;
  return static_cast<long>(rounded);
}

void advance_frame(Shared& s, Services& io) {
  io.set_screen(7, page_number(s.current_page), 0);
  io.copy_page(page_number(s.current_page), 0);
  s.current_page = s.current_page + 1;
  if (s.current_page > 6) s.current_page = 1;
  if (io.read_key() == kEnterKey) throw EnterPlayback{};
}

void playback_loop(Shared& s, Services& io) {
  s.current_page = 1;
  for (;;) {
    io.copy_page(page_number(s.current_page), 0);
    poll_speed_keys(s, io);
    s.current_page = s.current_page + 1;
    if (s.current_page > 6) s.current_page = 1;
    if (io.read_key() == kEnterKey) io.end_program();
  }
}

void poll_speed_keys(Shared& s, Services& io) {
  s.speed_key = io.read_key();
  const std::string_view second =
      s.speed_key.size() >= 2 ? std::string_view(s.speed_key).substr(1, 1) : std::string_view();
  if (second == "K") {
    // Doubling past the largest Single is an arithmetic overflow; the store never
    // happens.
    const Single doubled = s.frame_delay * 2;
    if (std::isinf(doubled.value())) io.fatal_error(kOverflow);
    s.frame_delay = doubled;
  }
  if (second == "M") s.frame_delay = s.frame_delay / 2;
  if (s.speed_key == kEscKey) io.end_program();
  if (s.frame_delay < 1) s.frame_delay = 1;
  const Extended passes = busy_wait_passes(s.frame_delay);
  s.delay_count = s.frame_delay - passes;
  io.busy_wait(passes);
}

Extended busy_wait_passes(Single frame_delay) {
  // Below 2^24 every decrement by 1 of a float of at least 1 is exact, so the
  // countdown makes exactly ceil(frame_delay) passes; above, the float values are
  // whole numbers and the wider countdown makes as many.
  const Extended passes = ceil(Extended(frame_delay));
  return passes < 1 ? 1 : passes;
}

}  // namespace zeda
