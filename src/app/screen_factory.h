#pragma once

#include <memory>

#include "app/options.h"
#include "host/clock.h"
#include "host/standard_streams.h"
#include "pc/screen.h"

namespace zeda {

// The screen that `options` ask for. Nothing is opened yet: that happens when the
// program switches to the graphics mode.
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock);

}  // namespace zeda
