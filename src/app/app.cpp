#include "app/app.h"

#include <unistd.h>

#include <memory>

#include "app/screen_factory.h"
#include "app/signals.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/text_out.h"
#include "show/show.h"
#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#endif

namespace zeda {

int run_show(const Options& options) {
  install_signal_handlers();
  const StartupRecord record = StartupRecord::of_process();
  FdTextOut out(STDOUT_FILENO);
  FdTextOut err(STDERR_FILENO);

  // Without a screen and with keys from a file or pipe, time is counted, not slept.
  const bool counted_time = options.display == DisplayKind::kNone && !record.stdin_console;

#ifdef ZEDA_HAVE_RECORDING
  // The recording file is made before anything is shown or written; it is completed
  // after the screen is given back, or when it goes out of scope. With time counted
  // the show waits for the encoder, so that the file is the same on every run; in
  // real time the pictures never wait for it.
  std::unique_ptr<Recording> recorder;
  if (!options.record_path.empty()) {
    std::string why;
    recorder = open_recording(options.record_path,
                              counted_time ? RecordingPace::kShowWaits : RecordingPace::kShowGoesOn,
                              err, why);
    if (!recorder) {
      err.write("zeda: cannot record to " + options.record_path + ": " + why + "\n");
      return 2;
    }
  }
#endif

  std::unique_ptr<Clock> clock;
  if (counted_time) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }

  const std::unique_ptr<Screen> screen = make_screen(options, record, *clock);
  const KeyInput keys = record.stdin_console ? KeyInput::console() : KeyInput::stream(STDIN_FILENO);
  const std::unique_ptr<Show> show =
      make_show(*screen, *clock, record, options.page_count(), keys, out, err);
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) show->presenter.add_sink(recorder.get());
#endif
  show->run();
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) recorder->finish(clock->now_ns());
#endif
  return 0;
}

}  // namespace zeda
