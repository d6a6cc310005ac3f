#include "app/app.h"

#include <unistd.h>

#include <memory>
#include <optional>

#include "app/exit_status.h"
#include "app/progress_line.h"
#include "app/screen_factory.h"
#include "app/signals.h"
#include "pc/clock.h"
#include "pc/console.h"
#include "pc/text_out.h"
#include "show/show.h"
#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#include "media/recording_span.h"
#include "media/recording_switch.h"
#endif

namespace zeda {

namespace {

#ifdef ZEDA_HAVE_RECORDING
// Tells the recording when playback begins (the first busy wait of the show), and
// passes every call on to the trace that was there.
class PlaybackStart final : public ServiceTrace {
 public:
  PlaybackStart(Recording& recording, ServiceTrace* next) : recording_(recording), next_(next) {}
  void on_set_screen(long active, long visible) override {
    if (next_) next_->on_set_screen(active, visible);
  }
  void on_copy_page(long source, long destination) override {
    if (next_) next_->on_copy_page(source, destination);
  }
  void on_plot_point(Single x, Single y, long colour) override {
    if (next_) next_->on_plot_point(x, y, colour);
  }
  void on_read_key(const KeyString& key) override {
    if (next_) next_->on_read_key(key);
  }
  void on_busy_wait(Extended passes) override {
    if (!playing_) recording_.playback_began();
    playing_ = true;
    if (next_) next_->on_busy_wait(passes);
  }

 private:
  Recording& recording_;
  ServiceTrace* next_;
  bool playing_ = false;
};
#endif

}  // namespace

int run_show(const Options& options) {
  install_signal_handlers();
  StartupRecord record = StartupRecord::of_process();
  // Started as a desktop starts it, with no terminal and standard input on a device
  // such as /dev/null, the window is the console: its keys are read.
  if (options.display == DisplayKind::kWindow && record.stdin_device) record.stdin_console = true;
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
      err.write("zeda: cannot record to " + shown(options.record_path) + ": " + why + "\n");
      return kExitUsage;
    }
    const RecordingSpan span{options.skip_dark_start, options.record_loop, options.loop_seconds};
    recorder = keep_span(std::move(recorder), *recording_format(options.record_path), span, err);
  }
  // The window's recording key records into the current folder.
  std::optional<FileRecordingSwitch> key_recordings;
  if (options.display == DisplayKind::kWindow) key_recordings.emplace("", err);
#endif

  std::unique_ptr<Clock> clock;
  if (counted_time) {
    clock = std::make_unique<VirtualClock>();
  } else {
    clock = std::make_unique<RealClock>();
  }

#ifdef ZEDA_HAVE_RECORDING
  const std::unique_ptr<Screen> screen =
      make_screen(options, record, *clock, key_recordings ? &*key_recordings : nullptr);
#else
  const std::unique_ptr<Screen> screen = make_screen(options, record, *clock);
#endif
  const KeyInput keys = record.stdin_console ? KeyInput::console() : KeyInput::stream(STDIN_FILENO);
  const std::unique_ptr<Show> show =
      make_show(*screen, *clock, record, options.page_count(), keys, out, err);
  // Keys typed live with nothing shown: 45 s of drawing would pass in silence.
  std::optional<ProgressLine> progress;
  if (options.display == DisplayKind::kNone && record.stdin_console &&
      ::isatty(STDERR_FILENO) == 1) {
    progress.emplace(err);
    show->io.set_trace(&*progress);
  }
#ifdef ZEDA_HAVE_RECORDING
  std::optional<PlaybackStart> playback_start;
  if (recorder) {
    show->presenter.add_sink(recorder.get());
    playback_start.emplace(*recorder, progress ? &*progress : nullptr);
    show->io.set_trace(&*playback_start);
  }
  if (key_recordings) show->presenter.add_sink(&*key_recordings);
#endif
  const ShowEnd end = show->run();
  show->io.set_trace(nullptr);
  progress.reset();
  bool recording_stopped = false;
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) {
    recorder->finish(clock->now_ns());
    recording_stopped = recorder->stopped();
  }
  if (key_recordings) {
    key_recordings->finish(clock->now_ns());
    recording_stopped = recording_stopped || key_recordings->any_stopped();
  }
#endif
  return show_status(end, recording_stopped);
}

}  // namespace zeda
