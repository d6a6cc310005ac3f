// SPDX-License-Identifier: MIT
#include "app/screen_factory.h"

#include <string>

#include "host/host.h"
#include "host/standard_streams.h"
#include "screens/none/none_screen.h"
#include "screens/terminal/terminal_screen.h"
#ifdef ZEDA_HAVE_WINDOW
#include "modules/modules.h"
#include "screens/window/window_module.h"
#endif
#ifdef ZEDA_HAVE_RECORDING
#include "media/screenshot.h"
#endif

namespace zeda {

namespace {

#ifdef ZEDA_HAVE_WINDOW
// Passes on the error of load_module() unchanged, so each caller decides: screen_available()
// reports it, while the other two turn it into nullptr. The cast needs the module's header to sit
// at the start of its WindowModule.
Result<const WindowModule*> window_module() {
  const Result<const ModuleHeader*> module = load_module(kWindowModule);
  if (!module) return module.error();
  return reinterpret_cast<const WindowModule*>(*module);
}

// The saver is built on the first call and lives until the program ends, so the screen may keep
// the pointer. Without recording support it is nullptr.
PictureSaver* screenshot_saver() {
#ifdef ZEDA_HAVE_RECORDING
  static ScreenshotSaver saver;
  return &saver;
#else
  return nullptr;
#endif
}
#endif

}  // namespace

DisplayKind choose_display(const Options& options, const StartupRecord& record) {
  if (options.display_given || options.display != DisplayKind::kWindow) return options.display;
#ifdef ZEDA_HAVE_WINDOW
  // With no console on standard output there is no terminal to fall back on, so the window is
  // chosen without loading its module.
  if (!record.stdout_console) return DisplayKind::kWindow;
  // Where no display is named, none can answer: the window's libraries stay unloaded.
  const bool display_named = graphical_display_named();
  // A module that fails to load counts as no display here: its error is dropped and the terminal
  // is chosen.
  const WindowModule* window = display_named ? window_module().value_or(nullptr) : nullptr;
  if (window != nullptr && window->graphical_display_answers()) return DisplayKind::kWindow;
  return DisplayKind::kTerminal;
#else
  (void)record;
  return options.display;
#endif
}

Result<void> screen_available([[maybe_unused]] const Options& options) {
#ifdef ZEDA_HAVE_WINDOW
  if (options.display == DisplayKind::kWindow) {
    if (Result<const WindowModule*> window = window_module(); !window) {
      return std::move(window).error();
    }
  }
#endif
  return {};
}

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock, [[maybe_unused]] RecordingSwitch* recordings) {
  // -1 stands for no key descriptor, as when standard input is a pipe.
  const int key_fd = record.stdin_console ? kStandardInput : -1;
  switch (options.display) {
    case DisplayKind::kWindow:
#ifdef ZEDA_HAVE_WINDOW
    {
      const WindowModule* window = window_module().value_or(nullptr);
      if (window == nullptr) return nullptr;
      // Without a window id, 0 is passed.
      return window->make_screen(WindowOptions{options.fullscreen, options.scale,
                                               options.window_id.value_or(0), options.root},
                                 screenshot_saver(), clock, recordings);
    }
#else
      break;  // refused with the options
#endif
    case DisplayKind::kTerminal:
      return std::make_unique<TerminalScreen>(key_fd, kStandardOutput, clock,
                                              options.terminal_graphics);
    case DisplayKind::kNone:
      return std::make_unique<NoneScreen>(key_fd, clock);
  }
  // Reached when a build without the window is asked for it; keys are then not read even from a
  // console.
  return std::make_unique<NoneScreen>(-1, clock);
}

}  // namespace zeda
