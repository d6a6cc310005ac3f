#pragma once

#include <memory>
#include <string>

#include "app/options.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/screen.h"

namespace zeda {

// Whether the screen that `options` ask for is there: the window's module, with the
// libraries it needs, is loaded here. Returns false, with one line for the user in
// `why`, when it is missing or from another build.
bool screen_available(const Options& options, std::string& why);

// The screen that `options` ask for, once screen_available() said it is there
// (nullptr when it is not). Nothing is opened yet: that happens when the program
// switches to the graphics mode.
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock);

}  // namespace zeda
