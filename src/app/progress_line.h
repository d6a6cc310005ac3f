// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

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

}  // namespace zeda
