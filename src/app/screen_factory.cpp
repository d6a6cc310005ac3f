#include "app/screen_factory.h"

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

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record,
                                    Clock& clock) {
  const int key_fd = record.stdin_console ? kStandardInput : -1;
  switch (options.display) {
    case DisplayKind::kWindow:
#ifdef ZEDA_HAVE_WINDOW
      return std::make_unique<SdlScreen>(WindowOptions{options.fullscreen, options.scale},
                                         screenshot_saver(), clock);
#else
      break;  // refused with the options
#endif
    case DisplayKind::kTerminal:
      return std::make_unique<TerminalScreen>(key_fd, kStandardOutput, clock);
    case DisplayKind::kNone:
      return std::make_unique<NoneScreen>(key_fd, clock);
  }
  return std::make_unique<NoneScreen>(-1, clock);
}

}  // namespace zeda
