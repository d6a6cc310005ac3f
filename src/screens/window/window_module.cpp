// SPDX-License-Identifier: MIT
#include "screens/window/window_module.h"

#include <type_traits>

#include "modules/build_identity.h"
#include "screens/window/sdl_screen.h"

namespace zeda {

namespace {

std::unique_ptr<Screen> make_window(const WindowOptions& options, PictureSaver* saver, Clock& clock,
                                    RecordingSwitch* recordings) {
  return std::make_unique<SdlScreen>(options, saver, clock, recordings);
}

// The program reads the header through a pointer to the table's start.
static_assert(std::is_standard_layout_v<WindowModule>);

const WindowModule kTable{{ZEDA_BUILD_IDENTITY}, &make_window, &graphical_display_answers};

}  // namespace

}  // namespace zeda

extern "C" const zeda::ModuleHeader* zeda_window_module() { return &zeda::kTable.header; }
