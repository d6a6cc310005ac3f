// SPDX-License-Identifier: MIT
#include "app/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace zeda {

namespace {
// Back to the start of the line, and the rest of the old line erased after the text:
// the terminal may be in raw mode, where a line feed does not return.
constexpr const char* kLineStart = "\r";
constexpr const char* kEraseRest = "\x1b[K";
}  // namespace

// The line's erasing is the last of it: a terminal that stopped reading must not hold
// the end for it.
ProgressLine::~ProgressLine() {
  if (written_) err_.write_closing(std::string(kLineStart) + kEraseRest);
}

void ProgressLine::on_copy_page(long, long destination) {
  if (playing_ || destination != 0) return;
  ++frames_;
  if (frames_ != 1 && frames_ % kFramesPerLine != 0) return;
  err_.write(std::string(kLineStart) + "zeda: drawing frame " + std::to_string(frames_) +
             "; Enter skips to playback" + kEraseRest);
  written_ = true;
}

void ProgressLine::on_busy_wait(Extended) {
  if (playing_) return;
  playing_ = true;
  err_.write(std::string(kLineStart) + "zeda: playback; Esc or Enter ends it, the arrows " +
             "change its speed" + kEraseRest);
  written_ = true;
}

std::string minutes_and_seconds(std::int64_t ns) {
  const std::int64_t seconds = ns <= 0 ? 0 : (ns - 1) / 1'000'000'000 + 1;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

RecordingProgress::RecordingProgress(TextOut& err, Clock& clock, std::string name,
                                     std::int64_t total_frames)
    : err_(err),
      clock_(clock),
      prefix_("zeda: recording " + std::move(name) + ": "),
      total_(total_frames) {}

RecordingProgress::~RecordingProgress() {
  if (written_) err_.write_closing(std::string(kLineStart) + kEraseRest);
}

void RecordingProgress::write(const std::string& text) {
  err_.write(kLineStart + prefix_ + text + kEraseRest);
  written_ = true;
  written_ns_ = clock_.now_ns();
}

void RecordingProgress::on_copy_page(long, long destination) {
  if (playing_ || destination != 0) return;
  const std::int64_t now = clock_.now_ns();
  ++frames_;
  if (frames_ == 1) first_ns_ = now;
  if (frames_ != 1 && now - written_ns_ < kRewriteNs) return;
  const std::int64_t frames = std::min(frames_, total_);
  std::string text = "frame " + std::to_string(frames) + " of " + std::to_string(total_) + ", " +
                     std::to_string(frames * 100 / total_) + "%";
  // The pace so far, from the first frame on: nothing to tell before a second frame.
  const std::int64_t spent = now - first_ns_;
  if (frames_ > 1 && spent > 0) {
    const double left = static_cast<double>(spent) * static_cast<double>(total_ - frames) /
                        static_cast<double>(frames_ - 1);
    text += ", " + minutes_and_seconds(static_cast<std::int64_t>(left)) + " left";
  }
  write(text);
}

void RecordingProgress::on_busy_wait(Extended) {
  if (playing_) return;
  playing_ = true;
  write("drawing done; playback until the keys end");
}

void RecordingProgress::completing() {
  if (written_) write("completing the file");
}

}  // namespace zeda
