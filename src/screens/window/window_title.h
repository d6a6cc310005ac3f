// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "ports/screen_host.h"

namespace zeda {

// The playback's speed against the start-up wait, as a whole number, one over a
// whole number, or else a decimal of three digits: "1" at the start, "1/8" three
// left arrows on, "16" four right arrows on, "11.5" for a wait of 2 passes.
std::string playback_speed(double start_frame_delay, double frame_delay);

// The window's title for `state`: "zeda: drawing 1234 of 3056",
// "zeda: playback, speed 1/8", and while paused the same after "zeda: paused, ".
std::string window_title(const ShowState& state);

}  // namespace zeda
