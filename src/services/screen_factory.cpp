#include "services/screen_factory.h"

#include "services/none_screen.h"
#include "services/sdl_screen.h"

namespace zeda {

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord&) {
  switch (options.display) {
    case DisplayKind::kWindow:
      return std::make_unique<SdlScreen>(WindowOptions{options.fullscreen, options.scale});
    case DisplayKind::kTerminal:
    case DisplayKind::kNone:
      break;
  }
  return std::make_unique<NoneScreen>();
}

}  // namespace zeda
