// SPDX-License-Identifier: MIT
#include "screens/window/window_title.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>

namespace zeda {

namespace {

// `value` (finite, above 0) as `whole` x 2^`power`, `whole` odd.
void split(double value, std::uint64_t& whole, int& power) {
  int exponent = 0;
  const double fraction = std::frexp(value, &exponent);
  whole = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  power = exponent - 53;
  while ((whole & 1) == 0) {
    whole >>= 1;
    ++power;
  }
}

}  // namespace

std::string playback_speed(double start_frame_delay, double frame_delay) {
  if (!(start_frame_delay > 0) || !(frame_delay > 0) || !std::isfinite(start_frame_delay) ||
      !std::isfinite(frame_delay)) {
    return "?";
  }
  // Both waits are floats, so the ratio is exact as a fraction of whole numbers;
  // only a wait doubled some sixty times has terms too long to read.
  std::uint64_t top = 0;
  std::uint64_t bottom = 0;
  int top_power = 0;
  int bottom_power = 0;
  split(start_frame_delay, top, top_power);
  split(frame_delay, bottom, bottom_power);
  const int power = top_power - bottom_power;
  const int shift = power < 0 ? -power : power;
  std::uint64_t& shifted = power < 0 ? bottom : top;
  bool exact = false;
  if (shift < 64 && (shifted >> (63 - shift)) == 0) {
    shifted <<= shift;
    const std::uint64_t common = std::gcd(top, bottom);
    top /= common;
    bottom /= common;
    if (bottom == 1) return std::to_string(top);
    if (top == 1) return "1/" + std::to_string(bottom);
    exact = true;
  }
  // Other fractions (after the fastest, 23 over a power of two) read at a glance
  // as a decimal: 11.5, 2.88, 0.18.
  char text[32];
  const double speed = start_frame_delay / frame_delay;
  if (speed < 1 && !exact) {
    std::snprintf(text, sizeof text, "1/%.3g", 1 / speed);
  } else {
    std::snprintf(text, sizeof text, "%.3g", speed);
  }
  return text;
}

std::string window_title(const ShowState& state) {
  std::string doing;
  if (state.playback) {
    doing = "playback, speed " + playback_speed(state.start_frame_delay, state.frame_delay);
    // The wait is down to one pass: the right arrow cannot go faster.
    if (state.frame_delay <= 1) doing += " (fastest)";
  } else {
    doing = "drawing " + std::to_string(state.frames_drawn) + " of " +
            std::to_string(state.scene_frames);
  }
  return (state.paused ? "zeda: paused, " : "zeda: ") + doing;
}

}  // namespace zeda
