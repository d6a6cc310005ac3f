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
  for (int i = 0; i < 24; ++i) rig.keys.keys.emplace_back("");
  rig.keys.keys.emplace_back("\r");
  for (int i = 0; i < 3; ++i) rig.keys.keys.emplace_back("");
  StringTextOut err;
  {
    ProgressLine progress(err);
    rig.services.add_trace(&progress);
    EXPECT_EQ(rig.show->run(), ShowEnd::kOrderly);
    rig.services.remove_trace(&progress);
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

// A drawing of 100 frames recorded at 50 ms a frame of the real clock: a line for
// the first frame, then one for the first frame a quarter second or more after
// the line before, each with the time left at the pace so far; then playback, the
// completion of the file, and the line erased.
TEST(RecordingProgress, TellsTheFramesThePercentAndTheTimeLeft) {
  VirtualClock clock;
  StringTextOut err;
  {
    RecordingProgress progress(err, clock, "show.mp4", 100);
    for (int frame = 1; frame <= 12; ++frame) {
      progress.on_copy_page(1, 2);  // not a frame: onto another page than 0
      progress.on_copy_page(2, 0);
      clock.sleep_for(50'000'000);
    }
    progress.on_busy_wait(23);
    progress.on_copy_page(2, 0);  // playback's pictures are not counted
    progress.on_busy_wait(23);
    progress.completing();
  }
  const std::string at = "zeda: recording show.mp4: ";
  EXPECT_EQ(err.text(), line(at + "frame 1 of 100, 1%") +
                            // 4 frames in 200 ms: 94 frames left take 4.7 s.
                            line(at + "frame 6 of 100, 6%, 0:05 left") +
                            line(at + "frame 11 of 100, 11%, 0:05 left") +
                            line(at + "drawing done; playback until the keys end") +
                            line(at + "completing the file") + "\r\x1b[K");
}

TEST(RecordingProgress, TimeLeftAsMinutesAndSeconds) {
  struct Case {
    std::int64_t ns;
    const char* text;
  };
  const Case cases[] = {
      {0, "0:00"},
      {1, "0:01"},
      {999'999'999, "0:01"},
      {1'000'000'000, "0:01"},
      {1'000'000'001, "0:02"},
      {59'500'000'000, "1:00"},
      {65'000'000'000, "1:05"},
      {3'600'000'000'000, "60:00"},
      {-5, "0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(minutes_and_seconds(c.ns), c.text) << c.ns;
}

// More frames than the scene has (another run's count) never read beyond 100%,
// and nothing is written, nor erased, when no frame came.
TEST(RecordingProgress, StaysWithinItsTotal) {
  VirtualClock clock;
  StringTextOut err;
  {
    RecordingProgress progress(err, clock, "a.gif", 2);
    for (int frame = 0; frame < 3; ++frame) {
      progress.on_copy_page(1, 0);
      clock.sleep_for(RecordingProgress::kRewriteNs);
    }
  }
  const std::string at = "zeda: recording a.gif: ";
  EXPECT_EQ(err.text(), line(at + "frame 1 of 2, 50%") +
                            line(at + "frame 2 of 2, 100%, 0:00 left") +
                            line(at + "frame 2 of 2, 100%, 0:00 left") + "\r\x1b[K");
  StringTextOut quiet;
  {
    RecordingProgress progress(quiet, clock, "a.gif", 2);
    progress.completing();
  }
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
}  // namespace zeda
