// SPDX-License-Identifier: MIT
#include "app/progress_line.h"

#include <string>

namespace zeda {

namespace {
// Back to the start of the line, and the rest of the old line erased after the text:
// the terminal may be in raw mode, where a line feed does not return.
constexpr const char* kLineStart = "\r";
constexpr const char* kEraseRest = "\x1b[K";
}  // namespace

ProgressLine::~ProgressLine() {
  if (written_) err_.write(std::string(kLineStart) + kEraseRest);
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

}  // namespace zeda
