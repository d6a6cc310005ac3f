// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "host/clock.h"
#include "modules/modules.h"
#include "pc/screen.h"
#include "ports/picture_saver.h"
#include "ports/recording_switch.h"

namespace zeda {

// The window's start-up size: desktop fullscreen, a whole scale of 320 x 240, or
// (scale 0) about three quarters of the desktop at 4:3.
// A window of another program instead (the screensaver's): `into_window`, or with
// `into_root` the root window, drawn into at its own size and never resized, titled
// or given keys.
struct WindowOptions {
  bool fullscreen = false;
  int scale = 0;
  unsigned long into_window = 0;
  bool into_root = false;

  bool given() const { return into_window != 0 || into_root; }
};

// The window, with the SDL2 libraries it needs, is a module of its own (window.so),
// loaded only when a run shows the window. This is its table.
struct WindowModule {
  ModuleHeader header;
  // The window (nothing opened yet). `saver` keeps the screenshots and `recordings`
  // makes the recordings by key; nullptr when this build cannot make them.
  std::unique_ptr<Screen> (*make_screen)(const WindowOptions& options, PictureSaver* saver,
                                         Clock& clock, RecordingSwitch* recordings);
  // Whether a graphical display answers: the window could be opened there.
  bool (*graphical_display_answers)();
};

inline constexpr ModuleName kWindowModule{"window.so", "zeda_window_module", "the window", "zeda"};

}  // namespace zeda

// The window module's entry: its WindowModule's header.
extern "C" const zeda::ModuleHeader* zeda_window_module();
