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
#include "media/gif_recorder.h"
#endif

namespace zeda {

int run_show(const Options& options) {
  install_signal_handlers();
  const StartupRecord record = StartupRecord::of_process();
  FdTextOut out(STDOUT_FILENO);
  FdTextOut err(STDERR_FILENO);

#ifdef ZEDA_HAVE_RECORDING
  // The recording file is made before anything is shown or written; it gets its
  // trailer after the screen is given back, or when it goes out of scope.
  std::unique_ptr<GifRecorder> recorder;
  if (!options.record_path.empty()) {
    std::string why;
    recorder = GifRecorder::create(options.record_path, err, why);
    if (!recorder) {
      err.write("zeda: cannot record to " + shown(options.record_path) + ": " + why + "\n");
      return 2;
    }
  }
#endif

  // Without a screen and with keys from a file or pipe, time is counted, not slept.
  std::unique_ptr<Clock> clock;
  if (options.display == DisplayKind::kNone && !record.stdin_console) {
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
