// SPDX-License-Identifier: MIT
#pragma once

#include "logic/shared/shared.h"
#include "pc/services.h"

namespace zeda {

// Thrown by advance_frame when it reads Enter: all drawing is abandoned and
// main_script enters playback_loop.
struct EnterPlayback {};

// Closes a frame: makes page current_page active, copies it to the visible page,
// moves current_page on (1 to 6) and polls the keyboard; Enter throws EnterPlayback.
void advance_frame(Shared& s, Services& io);

// Replays pages 1 to 6 on the visible page until Esc or Enter ends the program.
[[noreturn]] void playback_loop(Shared& s, Services& io);

// One playback cycle's first poll (arrows and Esc) followed by the busy wait.
void poll_speed_keys(Shared& s, Services& io);

// The number of passes the busy wait makes for `frame_delay` (at least 1): the
// countdown by 1 from frame_delay until it is no longer above 0, kept in a wider
// type so that it also ends above 2^24, where a float decrement can stall.
Extended busy_wait_passes(Single frame_delay);

// A page number held in a Single, rounded to the nearest integer, ties to even.
// Values far outside the page range come out as -1, which every service refuses.
long page_number(Single value);

}  // namespace zeda
