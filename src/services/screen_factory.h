#pragma once

#include <memory>

#include "services/console.h"
#include "services/options.h"
#include "services/screen.h"

namespace zeda {

// The screen that `options` ask for. Nothing is opened yet: that happens when the
// program switches to the graphics mode.
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record);

}  // namespace zeda
