// SPDX-License-Identifier: MIT
#include "app/run_recordings.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/standard_streams.h"
#include "media/recording.h"
#include "media/recording_span.h"
#include "media/recording_switch.h"

namespace zeda {

namespace {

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

// Tells the recording when playback begins: the first busy wait of the show.
class PlaybackStart final : public ServiceTrace {
 public:
  explicit PlaybackStart(Recording& recording) : recording_(recording) {}
  void on_busy_wait(Extended /*passes*/) override {
    if (!playing_) recording_.playback_began();
    playing_ = true;
  }

 private:
  Recording& recording_;
  bool playing_ = false;
};

// The recording --record names, of the span of the show it asks for. Its lines go to
// `lines`. Returns nullptr, with one line on `err`, when the file cannot be made.
std::unique_ptr<Recording> open_file_recording(const Options& options, bool counted_time,
                                               TextOut& lines, TextOut& err) {
  // In real time the pictures never wait for the encoder.
  const RecordingPace pace = counted_time ? RecordingPace::kShowWaits : RecordingPace::kShowGoesOn;
  Result<std::unique_ptr<Recording>> recording = open_recording(options.record_path, pace, lines);
  if (!recording) {
    err.write("zeda: cannot record to " + printable(options.record_path) + ": " +
              recording.error().words + "\n");
    return nullptr;
  }
  const RecordingSpan span{options.skip_dark_start, options.record_loop, options.loop_seconds};
  return keep_span(std::move(recording).value(), *recording_format(options.record_path), span,
                   lines);
}

class MediaRecordings final : public RunRecordings {
 public:
  MediaRecordings(TextOut& err, bool lines_over_the_picture)
      : lines_(err, lines_over_the_picture) {}

  // Makes the file --record names (none: nothing to make). False, with one line on
  // `err`, when it cannot be made.
  bool open_file(const Options& options, bool counted_time, TextOut& err) {
    if (options.record_path.empty()) return true;
    file_ = open_file_recording(options, counted_time, lines_, err);
    return file_ != nullptr;
  }
  // The window's recording key records into the current folder.
  void enable_key(TextOut& err) { key_.emplace("", err); }

  RecordingSwitch* key_switch() override { return key_ ? &*key_ : nullptr; }

  void watch(Show& show) override {
    if (file_) {
      show.presenter.add_sink(file_.get());
      playback_start_.emplace(*file_);
      show.services.add_trace(&*playback_start_);
    }
    if (key_) show.presenter.add_sink(&*key_);
  }

  bool finish(std::int64_t end_ns) override {
    bool stopped = false;
    if (file_) {
      lines_.screen_given_back();
      file_->finish(end_ns);
      stopped = file_->stopped();
    }
    if (key_) {
      key_->finish(end_ns);
      stopped = stopped || key_->any_stopped();
    }
    return stopped;
  }

 private:
  RecordingLines lines_;
  // Completed by finish(), or when it goes out of scope.
  std::unique_ptr<Recording> file_;
  std::optional<FileRecordingSwitch> key_;
  std::optional<PlaybackStart> playback_start_;
};

}  // namespace

std::unique_ptr<RunRecordings> open_run_recordings(const Options& options, bool counted_time,
                                                   TextOut& err) {
  // The picture, or a batch run's text screen: the terminal's alternate screen.
  const bool on_the_show_screen =
      options.display == DisplayKind::kTerminal ||
      (options.display == DisplayKind::kNone && host().is_terminal(kStandardOutput));
  const bool over_the_picture = on_the_show_screen && host().is_terminal(kStandardError);
  auto recordings = std::make_unique<MediaRecordings>(err, over_the_picture);
  if (!recordings->open_file(options, counted_time, err)) return nullptr;
  if (options.display == DisplayKind::kWindow) recordings->enable_key(err);
  return recordings;
}

}  // namespace zeda
