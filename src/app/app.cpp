// SPDX-License-Identifier: MIT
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
#include "app/run_recordings.h"
#include "app/screen_factory.h"
#include "app/screensaver.h"
#include "host/clock.h"
#include "host/end_signals.h"
#include "host/host.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "logic/scene/scene.h"
#include "show/show.h"
#include "text/printable.h"

namespace zeda {

namespace {

// The screensaver: shows without end in the window it is given, in real time, with
// no keys and nothing on standard output, until SIGTERM or the window's end.
int run_screensaver_mode(const Options& options) {
  FdTextOut err(kStandardError);
  const std::optional<std::string> named = host().environment("XSCREENSAVER_WINDOW");
  const Result<unsigned long> window =
      screensaver_window(options, named ? named->c_str() : nullptr);
  if (!window) {
    err.write("zeda: " + window.error().words + "\n");
    return kExitUsage;
  }
  Options into = options;
  into.root = *window == 0;
  into.window_id = *window != 0 ? std::optional<unsigned long>(*window) : std::nullopt;
  // No console: the terminal it may have been started from is neither cleared nor
  // waited on.
  const StartupRecord record{};
  if (const Result<void> there = screen_available(into); !there) {
    err.write("zeda: " + there.error().words + "\n");
    return kExitUsage;
  }
  RealClock clock;
  const std::unique_ptr<Screen> screen = make_screen(into, record, clock);
  const ShowEnd end = run_screensaver(*screen, clock, record, options.page_count(),
                                      std::int64_t{options.playback_seconds} * 1'000'000'000, err);
  return show_status(end, false, false);
}

// The program's text on standard output. A write that fails is said once on stderr,
// in the program's words, and the program's status tells it; nothing more is
// written there. A reader that went away is not told: a pipe closed by `head` asked
// for no more, as it would by SIGPIPE, and a terminal that hung up (its window
// closed) has nobody left to read.
class StandardOutput final : public TextOut {
 public:
  StandardOutput(TextOut& err, bool terminal) : err_(err), terminal_(terminal) {}
  void write(std::string_view text) override {
    if (!lost_) said(error_code(write_all(kStandardOutput, text)));
  }
  // A terminal that took nothing of it for a while has stopped reading: nobody is
  // there to be told, and telling it on the same terminal would hold the end.
  void write_closing(std::string_view text) override {
    if (lost_) return;
    const int error = error_code(write_patiently(kStandardOutput, text, kClosingPatienceNs));
    if (error == ETIMEDOUT && terminal_) {
      lost_ = true;
      return;
    }
    said(error);
  }
  // Whether a write failed and was said.
  bool failed() const { return failed_; }

 private:
  void said(int error) {
    if (lost_ || error == 0) return;
    lost_ = true;
    if (error == EPIPE || (error == EIO && terminal_)) return;
    failed_ = true;
    err_.write(std::string("zeda: cannot write to standard output: ") + std::strerror(error) +
               "\n");
  }

  TextOut& err_;
  const bool terminal_;
  bool lost_ = false;
  bool failed_ = false;
};

// The options of the run, with the screen chosen; `record` learns what that screen
// makes of the terminal and of standard input.
Options with_display(const Options& asked, StartupRecord& record) {
  Options options = asked;
  options.display = choose_display(asked, record);
  // A terminal that started a window is not the show's screen: it keeps its text.
  record.terminal_is_screen = options.display != DisplayKind::kWindow;
  // Started as a desktop starts it, with no terminal and standard input on a device
  // such as /dev/null, the window is the console: its keys are read.
  if (options.display == DisplayKind::kWindow && record.stdin_device) record.stdin_console = true;
  return options;
}

// Without a screen and with keys from a file or pipe, time is counted, not slept.
bool time_is_counted(const Options& options, const StartupRecord& record) {
  return options.display == DisplayKind::kNone && !record.stdin_console;
}

std::unique_ptr<Clock> make_clock(bool counted_time) {
  if (counted_time) return std::make_unique<VirtualClock>();
  return std::make_unique<RealClock>();
}

// Whether the screen that `options` ask for is there; if not, one line on `err`
// says why.
bool screen_there(const Options& options, TextOut& err) {
  const Result<void> there = screen_available(options);
  if (!there) err.write("zeda: " + there.error().words + "\n");
  return there.has_value();
}

// Keys typed live with nothing shown: 45 s of drawing would pass in silence.
bool wants_progress_line(const Options& options, const StartupRecord& record) {
  return options.display == DisplayKind::kNone && record.stdin_console &&
         host().is_terminal(kStandardError);
}

// A batch recording on a terminal: minutes of encoding would pass in silence.
bool wants_recording_progress(const Options& options, bool counted_time) {
  return counted_time && !options.record_path.empty() && host().is_terminal(kStandardError);
}

}  // namespace

int run_show(const Options& asked) {
  install_signal_handlers();
  if (asked.screensaver()) return run_screensaver_mode(asked);
  StartupRecord record = StartupRecord::of_process();
  const Options options = with_display(asked, record);
  FdTextOut err(kStandardError);
  StandardOutput out(err, record.stdout_console);
  const bool counted_time = time_is_counted(options, record);

  // The window's module is loaded before the recording's file is made, so that a
  // run without it leaves no file behind.
  if (!screen_there(options, err)) return kExitUsage;
  const std::unique_ptr<RunRecordings> recordings = open_run_recordings(options, counted_time, err);
  if (!recordings) return kExitUsage;

  const std::unique_ptr<Clock> clock = make_clock(counted_time);
  const std::unique_ptr<Screen> screen =
      make_screen(options, record, *clock, recordings->key_switch());
  const KeyInput keys =
      record.stdin_console ? KeyInput::console() : KeyInput::stream(kStandardInput);
  const std::unique_ptr<Show> show =
      make_show(*screen, *clock, record, options.page_count(), keys, out, err);
  std::optional<ProgressLine> progress;
  RealClock real_clock;
  std::optional<RecordingProgress> recording_progress;
  ServiceTrace* trace = nullptr;
  if (wants_progress_line(options, record)) {
    progress.emplace(err);
    trace = &*progress;
  } else if (wants_recording_progress(options, counted_time)) {
    recording_progress.emplace(err, real_clock, printable(options.record_path), kSceneFrames);
    trace = &*recording_progress;
  }
  // The recording hears of playback before the line tells it.
  recordings->watch(*show);
  if (trace) show->services.add_trace(trace);

  const ShowEnd end = show->run();
  if (trace) show->services.remove_trace(trace);
  progress.reset();
  if (recording_progress) recording_progress->completing();
  // The recordings end on the show's clock, which stood still while it was paused.
  const bool recording_stopped = recordings->finish(show->presenter.clock().now_ns());
  recording_progress.reset();
  return show_status(end, recording_stopped, out.failed());
}

}  // namespace zeda
