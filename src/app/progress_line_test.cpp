// SPDX-License-Identifier: MIT
#include "app/progress_line.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;
using testing::StringTextOut;

// The exact bytes of one rewrite, so the tests compare whole output and also catch a missing
// return or erase.
std::string line(const std::string& text) { return "\r" + text + "\x1b[K"; }

// Enter read after the 25th frame: the drawing's line at frames 1, 10 and 20, then
// the playback's, then the line is erased.
TEST(ProgressLine, NamesTheFramesDrawnThenPlaybackThenErasesItself) {
  Rig rig;
  // Enter is the 25th entry, so the drawing stops short of frame 30, which would rewrite its line
  // once more.
  for (int i = 0; i < 24; ++i) rig.keys.keys.emplace_back("");
  rig.keys.keys.emplace_back("\r");
  for (int i = 0; i < 3; ++i) rig.keys.keys.emplace_back("");
  StringTextOut err;
  {
    // The inner scope ends before the comparison, so the text already holds the destructor's
    // erase; the trace is unset first, because the rig outlives `progress`.
    ProgressLine progress(err);
    rig.services.set_trace(&progress);
    EXPECT_EQ(rig.show->run(), ShowEnd::kOrderly);
    rig.services.set_trace(nullptr);
  }
  const std::string drawing = "; Enter skips to playback";
  EXPECT_EQ(err.text(), line("zeda: drawing frame 1" + drawing) +
                            line("zeda: drawing frame 10" + drawing) +
                            line("zeda: drawing frame 20" + drawing) +
                            line("zeda: playback; Esc or Enter ends it, the arrows change its "
                                 "speed") +
                            "\r\x1b[K");
}

TEST(ProgressLine, WritesNothingWhenNothingWasShown) {
  StringTextOut err;
  { ProgressLine progress(err); }
  // With no trace call, written_ stays false and the destructor leaves `err` untouched.
  EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace zeda
