#pragma once

#include <memory>

#include "app/options.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/screen.h"

namespace zeda {

// The screen to show the show on: the one --display names; without it the best
// there is: the window where a graphical display answers, else the terminal on
// standard output when it is one, else the window, which then reports that there
// is no display.
DisplayKind choose_display(const Options& options, const StartupRecord& record);

// The screen that `options` ask for. Nothing is opened yet: that happens when the
// program switches to the graphics mode.
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock);

}  // namespace zeda
