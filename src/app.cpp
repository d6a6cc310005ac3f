#include "app.h"

#include <unistd.h>

#include <memory>

#include "control/scene.h"
#include "control/shared.h"
#include "media/recording.h"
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
  const bool counted_time = options.display == DisplayKind::kNone && !record.stdin_console;

  // The recording file is made before anything is shown or written; it is completed
  // after the screen is given back, or when it goes out of scope. With time counted
  // the show waits for the encoder, so that the file is the same on every run; with
  // real time the pictures on the screen never wait for it.
  std::unique_ptr<Recording> recorder;
  if (!options.record_path.empty()) {
    std::string why;
    recorder = open_recording(options.record_path, options.record_format,
                              counted_time ? RecordingPace::kShowWaits : RecordingPace::kShowGoesOn,
                              err, why);
    if (!recorder) {
      err.write("zeda: cannot record to " + options.record_path + ": " + why + "\n");
      return 2;
    }
  }

  std::unique_ptr<Clock> clock;
  if (counted_time) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }

  std::unique_ptr<Screen> screen = make_screen(options, record);
  Presenter presenter(*screen, *clock);
  if (recorder) presenter.add_sink(recorder.get());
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
  if (recorder) recorder->finish(clock->now_ns());
  return 0;
}

}  // namespace zeda
