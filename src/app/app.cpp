#include "app/app.h"

#include <memory>
#include <optional>

#include "app/exit_status.h"
#include "app/progress_line.h"
#include "app/screen_factory.h"
#include "host/clock.h"
#include "host/end_signals.h"
#include "host/host.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "show/show.h"
#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#endif

namespace zeda {

int run_show(const Options& options) {
  install_signal_handlers();
  StartupRecord record = StartupRecord::of_process();
  // Started as a desktop starts it, with no terminal and standard input on a device
  // such as /dev/null, the window is the console: its keys are read.
  if (options.display == DisplayKind::kWindow && record.stdin_device) record.stdin_console = true;
  FdTextOut out(kStandardOutput);
  FdTextOut err(kStandardError);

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
      err.write("zeda: cannot record to " + printable(options.record_path) + ": " + why + "\n");
      return kExitUsage;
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
  const KeyInput keys =
      record.stdin_console ? KeyInput::console() : KeyInput::stream(kStandardInput);
  const std::unique_ptr<Show> show =
      make_show(*screen, *clock, record, options.page_count(), keys, out, err);
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) show->presenter.add_sink(recorder.get());
#endif
  // Keys typed live with nothing shown: 45 s of drawing would pass in silence.
  std::optional<ProgressLine> progress;
  if (options.display == DisplayKind::kNone && record.stdin_console &&
      host().is_terminal(kStandardError)) {
    progress.emplace(err);
    show->services.set_trace(&*progress);
  }
  const ShowEnd end = show->run();
  show->services.set_trace(nullptr);
  progress.reset();
  bool recording_stopped = false;
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) {
    recorder->finish(clock->now_ns());
    recording_stopped = recorder->stopped();
  }
#endif
  return show_status(end, recording_stopped);
}

}  // namespace zeda
