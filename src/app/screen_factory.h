// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "host/clock.h"
#include "host/result.h"
#include "host/standard_streams.h"
#include "pc/screen.h"
#include "ports/recording_switch.h"

namespace zeda {

// The screen to show the show on: the one --display names; without it the best
// there is: the window where a graphical display answers, else the terminal on
// standard output when it is one, else the window, which then reports that there
// is no display (or that its module is missing).
DisplayKind choose_display(const Options& options, const StartupRecord& record);

// Whether the screen that `options` ask for is there: the window's module, with the
// libraries it needs, is loaded here. Fails, with one line for the user, when it is
// missing or from another build.
Result<void> screen_available(const Options& options);

// The screen that `options` ask for, once screen_available() said it is there
// (nullptr when it is not). Nothing is opened yet: that happens when the program
// switches to the graphics mode. The window's recording key makes its recordings
// with `recordings` (none: the key says that it cannot).
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock, RecordingSwitch* recordings = nullptr);

}  // namespace zeda
