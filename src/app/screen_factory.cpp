#include "app/screen_factory.h"

#include <unistd.h>

#include "screens/none/none_screen.h"
#include "screens/terminal/terminal_screen.h"
#ifdef ZEDA_HAVE_WINDOW
#include "screens/window/sdl_screen.h"
#endif
#ifdef ZEDA_HAVE_RECORDING
#include "media/screenshot.h"
#endif

namespace zeda {

namespace {

#ifdef ZEDA_HAVE_WINDOW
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
  if (graphical_display_answers() || !record.stdout_console) return DisplayKind::kWindow;
  return DisplayKind::kTerminal;
#else
  (void)record;
  return options.display;
#endif
}

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock) {
  const int key_fd = record.stdin_console ? STDIN_FILENO : -1;
  switch (options.display) {
    case DisplayKind::kWindow:
#ifdef ZEDA_HAVE_WINDOW
      return std::make_unique<SdlScreen>(WindowOptions{options.fullscreen, options.scale,
                                                       options.window_id.value_or(0), options.root},
                                         screenshot_saver(), clock);
#else
      break;  // refused with the options
#endif
    case DisplayKind::kTerminal:
      return std::make_unique<TerminalScreen>(key_fd, STDOUT_FILENO, clock);
    case DisplayKind::kNone:
      return std::make_unique<NoneScreen>(key_fd, clock);
  }
  return std::make_unique<NoneScreen>(-1, clock);
}

}  // namespace zeda
