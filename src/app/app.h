// SPDX-License-Identifier: MIT
#pragma once

#include "app/options.h"

namespace zeda {

// Runs the show as `options` ask: sets up the screen, the clock, the keys and the
// recording, runs the scene script until it ends, and restores everything it took.
// Returns the exit status (app/exit_status.h): that of the show's end, or 2 for a
// usage error found before anything is shown. A signal's end is left to
// exit_program.
int run_show(const Options& options);

}  // namespace zeda
