#pragma once

#include <memory>

#include "app/options.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/screen.h"

namespace zeda {

// The screen that `options` ask for. Nothing is opened yet: that happens when the
// program switches to the graphics mode. The window's recording key makes its
// recordings with `recordings` (none: the key says that it cannot).
std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock, RecordingSwitch* recordings = nullptr);

}  // namespace zeda
