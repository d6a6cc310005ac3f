#pragma once

#include "show/show.h"

namespace zeda {

// The exit statuses of zeda, as its man page lists them; a signal that ended the
// show adds its own (128 + n).
inline constexpr int kExitShowEnded = 0;  // by its keys or by the end of its input
// the fatal report, a recording stopped part-way, or standard output that could not be written
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;      // a bad option or a record file that cannot be made

// The status of a show that ran to its end.
int show_status(ShowEnd end, bool recording_stopped, bool output_failed);

// Ends the process with `status`, or, when a signal asked for the end, with that
// signal: its default action restored and the signal raised again, so that the
// caller sees the process ended by it. Call once every owner of a window, a
// terminal mode or a file has restored what it took.
[[noreturn]] void exit_program(int status);

}  // namespace zeda
