#pragma once

#include "app/options.h"

namespace zeda {

// Runs the show as `options` ask: sets up the screen, the clock, the keys and the
// recording, runs the scene script until it ends, and restores everything it took.
// Returns the exit status: 0 after any end of the show, 2 for a usage error found
// before anything is shown.
int run_show(const Options& options);

}  // namespace zeda
