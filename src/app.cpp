#include "app.h"

#include <unistd.h>

#include <memory>

#include "control/scene.h"
#include "control/shared.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/key_source.h"
#include "services/none_screen.h"
#include "services/pages.h"
#include "services/presenter.h"
#include "services/program_end.h"
#include "services/screen_factory.h"
#include "services/services.h"
#include "services/signals.h"

namespace zeda {

int run_show(const Options& options) {
  install_signal_handlers();
  const StartupRecord record = StartupRecord::of_process();
  FdTextOut out(STDOUT_FILENO);
  FdTextOut err(STDERR_FILENO);

  // Without a screen and with keys from a file or pipe, time is counted, not slept.
  std::unique_ptr<Clock> clock;
  if (options.display == DisplayKind::kNone && !record.stdin_console) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }

  std::unique_ptr<Screen> screen = make_screen(options, record);
  Presenter presenter(*screen, *clock);
  Display display(options.page_count(), presenter);

  std::unique_ptr<KeySource> keys;
  if (record.stdin_console) {
    keys = std::make_unique<ConsoleKeys>(presenter);
  } else {
    keys = std::make_unique<StreamKeys>(STDIN_FILENO, presenter);
  }

  Services io(record, display, presenter, *keys, out, err);
  Shared shared;
  try {
    main_script(shared, io);
  } catch (const ProgramEnd&) {
    // The orderly end: Esc, Enter, the end of the input, a signal, the close button.
  }
  io.finish();
  return 0;
}

}  // namespace zeda
