/*
 * Chooses the Screen class for the display option and builds it without opening it. The window
 * gets its start settings, the terminal screen its descriptors.
 */
#include "services/screen_factory.h"

#include <unistd.h>

#include "services/none_screen.h"
#include "services/sdl_screen.h"
#include "services/terminal_screen.h"

namespace zeda {

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord& record) {
  // -1 stands for no key descriptor when standard input is not a terminal.
  const int key_fd = record.stdin_console ? STDIN_FILENO : -1;
  switch (options.display) {
    case DisplayKind::kWindow:
      return std::make_unique<SdlScreen>(WindowOptions{options.fullscreen, options.scale});
    case DisplayKind::kTerminal:
      return std::make_unique<TerminalScreen>(key_fd, STDOUT_FILENO);
    case DisplayKind::kNone:
      return std::make_unique<NoneScreen>(key_fd);
  }
  return std::make_unique<NoneScreen>();
}

}  // namespace zeda
