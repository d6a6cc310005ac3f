#include "app/app.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/exit_status.h"
#include "app/progress_line.h"
#include "app/screen_factory.h"
#include "app/screensaver.h"
#include "host/clock.h"
#include "host/end_signals.h"
#include "host/host.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "show/show.h"
#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#include "media/recording_span.h"
#include "media/recording_switch.h"
#endif

namespace zeda {

namespace {

// The screensaver: shows without end in the window it is given, in real time, with
// no keys and nothing on standard output, until SIGTERM or the window's end.
int run_screensaver_mode(const Options& options) {
  FdTextOut err(kStandardError);
  std::string error;
  const std::optional<unsigned long> window =
      screensaver_window(options, std::getenv("XSCREENSAVER_WINDOW"), error);
  if (!window) {
    err.write("zeda: " + error + "\n");
    return kExitUsage;
  }
  Options into = options;
  into.root = *window == 0;
  into.window_id = *window != 0 ? window : std::nullopt;
  // No console: the terminal it may have been started from is neither cleared nor
  // waited on.
  const StartupRecord record{};
  if (std::string why; !screen_available(into, why)) {
    err.write("zeda: " + why + "\n");
    return kExitUsage;
  }
  RealClock clock;
  const std::unique_ptr<Screen> screen = make_screen(into, record, clock);
  const ShowEnd end = run_screensaver(*screen, clock, record, options.page_count(),
                                      std::int64_t{options.playback_seconds} * 1'000'000'000, err);
  return show_status(end, false, false);
}

// The recording's lines on stderr. Written while the terminal shows the picture on
// its alternate screen, a line vanishes with that screen at the end: such lines are
// held and written again once the terminal is given back.
class RecordingLines final : public TextOut {
 public:
  RecordingLines(TextOut& err, bool over_the_picture) : err_(err), holding_(over_the_picture) {}
  void write(std::string_view text) override {
    err_.write(text);
    if (holding_) held_.append(text);
  }
  // The screen is given back: writes the held lines again and holds no more.
  void screen_given_back() {
    holding_ = false;
    if (!held_.empty()) err_.write(held_);
    held_.clear();
  }

 private:
  TextOut& err_;
  bool holding_;
  std::string held_;
};

// The program's text on standard output. A write that fails is said once on stderr,
// in the program's words, and the program's status tells it; nothing more is
// written there. A reader that went away is not told: a pipe closed by `head` asked
// for no more, as it would by SIGPIPE, and a terminal that hung up (its window
// closed) has nobody left to read.
class StandardOutput final : public TextOut {
 public:
  StandardOutput(TextOut& err, bool terminal) : err_(err), terminal_(terminal) {}
  void write(std::string_view text) override {
    if (lost_) return;
    const int error = write_all(kStandardOutput, text);
    if (error == 0) return;
    lost_ = true;
    if (error == EPIPE || (error == EIO && terminal_)) return;
    failed_ = true;
    err_.write(std::string("zeda: cannot write to standard output: ") + std::strerror(error) +
               "\n");
  }
  // Whether a write failed and was said.
  bool failed() const { return failed_; }

 private:
  TextOut& err_;
  const bool terminal_;
  bool lost_ = false;
  bool failed_ = false;
};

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

int run_show(const Options& asked) {
  install_signal_handlers();
  if (asked.screensaver()) return run_screensaver_mode(asked);
  StartupRecord record = StartupRecord::of_process();
  Options options = asked;
  options.display = choose_display(asked, record);
  // A terminal that started a window is not the show's screen: it keeps its text.
  record.terminal_is_screen = options.display != DisplayKind::kWindow;
  // Started as a desktop starts it, with no terminal and standard input on a device
  // such as /dev/null, the window is the console: its keys are read.
  if (options.display == DisplayKind::kWindow && record.stdin_device) record.stdin_console = true;
  FdTextOut err(kStandardError);
  StandardOutput out(err, record.stdout_console);

  // Without a screen and with keys from a file or pipe, time is counted, not slept.
  const bool counted_time = options.display == DisplayKind::kNone && !record.stdin_console;

  // The window's module is loaded before the recording's file is made, so that a
  // run without it leaves no file behind.
  if (std::string why; !screen_available(options, why)) {
    err.write("zeda: " + why + "\n");
    return kExitUsage;
  }

#ifdef ZEDA_HAVE_RECORDING
  RecordingLines recording_lines(
      err, options.display == DisplayKind::kTerminal && host().is_terminal(kStandardError));
  // The recording file is made before anything is shown or written; it is completed
  // after the screen is given back, or when it goes out of scope. With time counted
  // the show waits for the encoder, so that the file is the same on every run; in
  // real time the pictures never wait for it.
  std::unique_ptr<Recording> recorder;
  if (!options.record_path.empty()) {
    std::string why;
    recorder = open_recording(options.record_path,
                              counted_time ? RecordingPace::kShowWaits : RecordingPace::kShowGoesOn,
                              recording_lines, why);
    if (!recorder) {
      err.write("zeda: cannot record to " + printable(options.record_path) + ": " + why + "\n");
      return kExitUsage;
    }
    const RecordingSpan span{options.skip_dark_start, options.record_loop, options.loop_seconds};
    recorder = keep_span(std::move(recorder), *recording_format(options.record_path), span,
                         recording_lines);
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
  const KeyInput keys =
      record.stdin_console ? KeyInput::console() : KeyInput::stream(kStandardInput);
  const std::unique_ptr<Show> show =
      make_show(*screen, *clock, record, options.page_count(), keys, out, err);
  // Keys typed live with nothing shown: 45 s of drawing would pass in silence.
  std::optional<ProgressLine> progress;
  if (options.display == DisplayKind::kNone && record.stdin_console &&
      host().is_terminal(kStandardError)) {
    progress.emplace(err);
    show->services.set_trace(&*progress);
  }
#ifdef ZEDA_HAVE_RECORDING
  std::optional<PlaybackStart> playback_start;
  if (recorder) {
    show->presenter.add_sink(recorder.get());
    playback_start.emplace(*recorder, progress ? &*progress : nullptr);
    show->services.set_trace(&*playback_start);
  }
  if (key_recordings) show->presenter.add_sink(&*key_recordings);
#endif
  const ShowEnd end = show->run();
  show->services.set_trace(nullptr);
  progress.reset();
  bool recording_stopped = false;
#ifdef ZEDA_HAVE_RECORDING
  if (recorder) {
    // The show has given the screen back.
    recording_lines.screen_given_back();
    recorder->finish(show->presenter.clock().now_ns());
    recording_stopped = recorder->stopped();
  }
  if (key_recordings) {
    key_recordings->finish(show->presenter.clock().now_ns());
    recording_stopped = recording_stopped || key_recordings->any_stopped();
  }
#endif
  return show_status(end, recording_stopped, out.failed());
}

}  // namespace zeda
