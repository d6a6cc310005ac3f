// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "host/clock.h"
#include "host/text_out.h"
#include "pc/services.h"

namespace zeda {

// The progress of a show that has no screen, for the one who types its keys on a
// terminal: one line on `err`, rewritten in place, naming the frame being drawn and
// that Enter skips to playback, then that playback runs. The frames are the copies
// onto page 0 that follow each one; the first busy wait is the start of playback.
// The line is erased when the object goes.
class ProgressLine final : public ServiceTrace {
 public:
  // The drawing's line is rewritten once every this many frames: seven times a
  // second at the display's pace.
  static constexpr std::int64_t kFramesPerLine = 10;

  explicit ProgressLine(TextOut& err) : err_(err) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() override;

  void on_copy_page(long source, long destination) override;
  void on_busy_wait(Extended passes) override;

 private:
  TextOut& err_;
  std::int64_t frames_ = 0;
  bool playing_ = false;
  bool written_ = false;
};

// The progress of a batch recording, for the one who waits for it on a terminal:
// one line on `err`, rewritten in place, with the frames of the drawing recorded of
// the scene's, the percent and the time left at the pace so far; then that playback
// is being recorded until the keys end, and that the file is being completed. The
// show waits for the encoder, so the frames the show has given are those encoded,
// but for the few queued. `clock` is the real clock (the show's own is counted): the
// line is rewritten at most every kRewriteNs of it. Erased when the object goes.
class RecordingProgress final : public ServiceTrace {
 public:
  static constexpr std::int64_t kRewriteNs = 250'000'000;

  // `name`: the recording's file as the user may read it.
  RecordingProgress(TextOut& err, Clock& clock, std::string name, std::int64_t total_frames);
  RecordingProgress(const RecordingProgress&) = delete;
  RecordingProgress& operator=(const RecordingProgress&) = delete;
  ~RecordingProgress() override;

  void on_copy_page(long source, long destination) override;
  void on_busy_wait(Extended passes) override;
  // The show has ended; the file is being completed.
  void completing();

 private:
  void write(const std::string& text);

  TextOut& err_;
  Clock& clock_;
  std::string prefix_;
  std::int64_t total_;
  std::int64_t frames_ = 0;
  std::int64_t first_ns_ = 0;    // the time of the first frame
  std::int64_t written_ns_ = 0;  // the time of the latest line
  bool playing_ = false;
  bool written_ = false;
};

// "1:05": a time left of `ns`, in whole seconds rounded up.
std::string minutes_and_seconds(std::int64_t ns);

}  // namespace zeda
