// SPDX-License-Identifier: MIT
#pragma once

#include "show/show.h"

namespace zeda {

// The exit statuses of zeda, as its man page lists them; a signal that ended the
// show adds its own (128 + n).
// By its keys or by the end of its input.
inline constexpr int kExitShowEnded = 0;
// The fatal report, a recording stopped part-way, standard output that could not be
// written, the window lost, or an internal error.
inline constexpr int kExitFailure = 1;
// A bad option, or a recording that cannot be started.
inline constexpr int kExitUsage = 2;

// The status of a show that ran to its end: also 1 when a fault outside the program
// ended it (see request_end_by_fault).
int show_status(ShowEnd end, bool recording_stopped, bool output_failed);

// Ends the process with `status`, or, when a signal asked for the end, with that
// signal: its default action restored and the signal raised again, so that the
// caller sees the process ended by it. Call once every owner of a window, a
// terminal mode or a file has restored what it took.
[[noreturn]] void exit_program(int status);

}  // namespace zeda
