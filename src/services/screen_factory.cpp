#include "services/screen_factory.h"

#include "services/none_screen.h"

namespace zeda {

std::unique_ptr<Screen> make_screen(const Options& options, const StartupRecord&) {
  switch (options.display) {
    case DisplayKind::kWindow:
    case DisplayKind::kTerminal:
    case DisplayKind::kNone:
      break;
  }
  return std::make_unique<NoneScreen>();
}

}  // namespace zeda
