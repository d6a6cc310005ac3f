// SPDX-License-Identifier: MIT
#include "logic/frames/playback.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <ostream>
#include <string>

#include "host/program_end.h"
#include "logic/scene/scene.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::CallLog;
using testing::Rig;

// A rig in the state the scene script leaves before its first figure.
struct Frames : ::testing::Test {
  void SetUp() override {
    rig.keys.end_after_script = false;
    start_scene(rig.s, rig.services);
    rig.services.add_trace(&log);
  }
  Rig rig;
  CallLog log;
};

TEST_F(Frames, RotateOverPagesOneToSixAfterAFirstCopyOfPageZeroOntoItself) {
  // Frame n from 3 on is drawn on page ((n - 3) mod 6) + 1; after it page
  // ((n - 2) mod 6) + 1 is made active and copied to page 0.
  for (int frame = 1; frame <= 40; ++frame) {
    SCOPED_TRACE(frame);
    const long drawn_on = frame == 1 ? 1 : frame == 2 ? 0 : (frame - 3) % 6 + 1;
    EXPECT_EQ(rig.display.active_page(), drawn_on);
    advance_frame(rig.s, rig.services);
    const long shown = frame == 1 ? 0 : (frame - 2) % 6 + 1;
    ASSERT_EQ(log.screens.size(), static_cast<std::size_t>(frame));
    EXPECT_EQ(log.screens.back().active, shown);
    EXPECT_EQ(log.screens.back().visible, 0);
    EXPECT_EQ(log.copies.back().source, shown);
    EXPECT_EQ(log.copies.back().destination, 0);
    EXPECT_EQ(rig.s.current_page.value(), static_cast<float>((frame - 1) % 6 + 1));
  }
}

TEST_F(Frames, ThePictureShownIsThePageAboutToReceiveTheNextFrame) {
  advance_frame(rig.s, rig.services);    // frame 1: page 0 onto itself
  rig.services.plot_point(300, 200, 9);  // frame 2 lands on the visible page
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 9);
  advance_frame(rig.s, rig.services);  // page 1 replaces it
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 0);
  rig.services.plot_point(0, 400, 12);  // frame 3, on page 1
  for (int i = 0; i < 5; ++i) advance_frame(rig.s, rig.services);
  EXPECT_EQ(rig.screen.shown.back()[0], 0);  // page 6
  advance_frame(rig.s, rig.services);
  EXPECT_EQ(rig.screen.shown.back()[0], 12);  // page 1 again, with frame 3
}

TEST_F(Frames, EnterEndsDrawingAfterThePageStepAndOtherKeysAreIgnored) {
  rig.keys.keys = {KeyString("\x1b"), kLeftArrowKey, KeyString("x"), kEnterKey};
  for (int i = 0; i < 3; ++i) advance_frame(rig.s, rig.services);
  EXPECT_THROW(advance_frame(rig.s, rig.services), EnterPlayback);
  EXPECT_EQ(log.copies.size(), 4u);
  EXPECT_EQ(rig.s.current_page.value(), 4.0f);
  EXPECT_EQ(rig.s.frame_delay.value(), 23.0f);
}

struct DrawingCase {
  int enter_at_frame;  // the frame whose advance_frame reads Enter
};

void PrintTo(const DrawingCase& c, std::ostream* out) {
  *out << "Enter at frame " << c.enter_at_frame;
}

class EnterDuringDrawing : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(EnterDuringDrawing, AbandonsTheSceneAndPlaysThePagesBack) {
  Rig rig;
  CallLog log;
  rig.services.add_trace(&log);
  const int frames = GetParam().enter_at_frame;
  for (int i = 1; i < frames; ++i) rig.keys.keys.emplace_back("");
  rig.keys.keys.emplace_back(kEnterKey);
  // Playback: two polls a cycle; end with Esc at the first poll of the third cycle.
  for (const char* key : {"", "", "", "", "\x1b"}) rig.keys.keys.emplace_back(key);
  EXPECT_THROW(main_script(rig.s, rig.services), ProgramEnd);
  // One set_screen at start-up, then one per frame; nothing is drawn after Enter.
  EXPECT_EQ(log.screens.size(), static_cast<std::size_t>(frames) + 1);
  const std::size_t plots_at_enter = log.plots.size();
  ASSERT_EQ(log.copies.size(), static_cast<std::size_t>(frames) + 3);
  for (std::size_t cycle = 0; cycle < 3; ++cycle) {
    EXPECT_EQ(log.copies[static_cast<std::size_t>(frames) + cycle].source,
              static_cast<long>(cycle) + 1);
  }
  EXPECT_EQ(log.plots.size(), plots_at_enter);
  EXPECT_EQ(log.waits.size(), 2u);  // Esc at the third cycle's first poll: no wait
}

// Frame 1 opens the first wave, 573 and 574 end and start a wave, 3056 is the
// last frame of the ripple.
INSTANTIATE_TEST_SUITE_P(Frames, EnterDuringDrawing,
                         ::testing::Values(DrawingCase{1}, DrawingCase{573}, DrawingCase{574},
                                           DrawingCase{2300}, DrawingCase{3056}),
                         [](const ::testing::TestParamInfo<DrawingCase>& c) {
                           return "EnterAtFrame" + std::to_string(c.param.enter_at_frame);
                         });

// Runs playback on a rig that has drawn nothing, with `keys` for its polls.
CallLog play(Rig& rig, std::deque<std::optional<KeyString>> keys) {
  CallLog log;
  start_scene(rig.s, rig.services);
  rig.services.add_trace(&log);
  rig.keys.keys = std::move(keys);
  EXPECT_THROW(playback_loop(rig.s, rig.services), ProgramEnd);
  return log;
}

TEST(Playback, ShowsPagesOneToSixInTurnWithTwoPollsACycle) {
  Rig rig;
  std::deque<std::optional<KeyString>> keys(26, KeyString());
  const CallLog log = play(rig, keys);  // the input ends at the 27th poll
  ASSERT_EQ(log.copies.size(), 14u);
  for (std::size_t i = 0; i < log.copies.size(); ++i) {
    EXPECT_EQ(log.copies[i].source, static_cast<long>(i % 6) + 1);
    EXPECT_EQ(log.copies[i].destination, 0);
  }
  EXPECT_TRUE(log.screens.empty());  // playback never changes pages
  EXPECT_EQ(log.waits.size(), 13u);
  EXPECT_EQ(log.waits.front(), 23);
}

TEST(Playback, EscEndsOnlyAtTheFirstPollAndEnterOnlyAtTheSecond) {
  // Each cycle polls twice: the speed keys and Esc, then (after the wait) Enter.
  struct Case {
    const char* what;
    std::deque<std::optional<KeyString>> keys;
    std::size_t copies, waits;
  };
  const Case cases[] = {
      {"Esc at the first poll", {KeyString("\x1b")}, 1, 0},
      {"Enter at the second poll", {KeyString(""), kEnterKey}, 1, 1},
      {"Esc at the second poll and Enter at the first are lost",
       {KeyString(""), KeyString("\x1b"), kEnterKey, kEnterKey},
       2,
       2},
      {"Esc after a right arrow's cycle", {kRightArrowKey, KeyString(""), KeyString("\x1b")}, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    const CallLog log = play(rig, c.keys);
    EXPECT_EQ(log.copies.size(), c.copies);
    EXPECT_EQ(log.waits.size(), c.waits);
    EXPECT_EQ(log.keys.size(), c.keys.size());
  }
}

TEST(Playback, ArrowsChangeTheDelayAndLettersDoNot) {
  struct Case {
    std::vector<KeyString> speed_keys;
    float delay;
  };
  const Case cases[] = {
      {{kRightArrowKey}, 11.5f},
      {{kRightArrowKey, kRightArrowKey, kRightArrowKey, kRightArrowKey}, 1.4375f},
      {std::vector<KeyString>(5, kRightArrowKey), 1.0f},
      {std::vector<KeyString>(9, kRightArrowKey), 1.0f},
      {{kLeftArrowKey}, 46.0f},
      {{kLeftArrowKey, kLeftArrowKey, kRightArrowKey}, 46.0f},
      {{KeyString("K"), KeyString("M"), KeyString("k")}, 23.0f},
      {{std::string("xK")}, 46.0f},  // any second character K acts as the left arrow
  };
  for (const Case& c : cases) {
    Rig rig;
    std::deque<std::optional<KeyString>> keys;
    for (const KeyString& key : c.speed_keys) {
      keys.emplace_back(key);
      keys.emplace_back(KeyString());
    }
    play(rig, keys);
    EXPECT_EQ(rig.s.frame_delay.value(), c.delay) << c.speed_keys.size() << " keys";
  }
}

TEST(Playback, EachCycleWaitsTheDelayRoundedUp) {
  Rig rig;
  std::deque<std::optional<KeyString>> keys;
  for (int i = 0; i < 6; ++i) {
    keys.emplace_back(kRightArrowKey);
    keys.emplace_back(KeyString());
  }
  const CallLog log = play(rig, keys);
  const std::vector<Extended> expected = {12, 6, 3, 2, 1, 1};
  EXPECT_EQ(log.waits, expected);
  // 23 passes of 0.1 ms each, on the clock.
  Rig timed;
  timed.services.busy_wait(23);
  EXPECT_EQ(timed.clock.now_ns(), 23 * Services::kBusyWaitPassNs);
}

TEST(BusyWait, PassCountsAreTheDelayRoundedUp) {
  struct Case {
    float delay;
    double passes;
  };
  const Case cases[] = {
      {23, 23},
      {11.5f, 12},
      {1.4375f, 2},
      {1, 1},
      {1.0000001f, 2},
      {16777216.0f, 16777216.0},
      {24117248.0f, 24117248.0},  // 23 doubled 20 times
      {3.0e38f, 3.0e38f},
  };
  for (const Case& c : cases) EXPECT_EQ(busy_wait_passes(c.delay), c.passes) << c.delay;
}

TEST(BusyWait, TheCountdownOfTheProgramMakesAsManyPasses) {
  // Below 2^24 the countdown by 1 in Singles is exact: check the closed form against it.
  for (const float delay : {1.0f, 1.4375f, 2.875f, 5.75f, 11.5f, 23.0f, 46.0f, 1.0e6f + 0.5f}) {
    Single count = delay;
    long passes = 0;
    do {
      count = count - 1;
      ++passes;
    } while (count > 0);
    EXPECT_EQ(busy_wait_passes(delay), Extended(passes)) << delay;
  }
}

TEST(Playback, DoublingPastTheLargestSingleIsAnOverflow) {
  Rig rig;
  std::deque<std::optional<KeyString>> keys;
  for (int i = 0; i < 130; ++i) {
    keys.emplace_back(kLeftArrowKey);
    keys.emplace_back(KeyString());
  }
  const CallLog log = play(rig, keys);
  EXPECT_NE(rig.out.text().find("Overflow in module ZEDA"), std::string::npos);
  EXPECT_TRUE(std::isfinite(rig.s.frame_delay.value()));
  EXPECT_GT(log.waits.back(), 1e38);
}

TEST(PageNumber, RoundsToTheNearestWholeNumber) {
  EXPECT_EQ(page_number(0.0f), 0);
  EXPECT_EQ(page_number(6.0f), 6);
  EXPECT_EQ(page_number(2.5f), 2);
  EXPECT_EQ(page_number(3.5f), 4);
  EXPECT_EQ(page_number(1e9f), -1);
}

}  // namespace
}  // namespace zeda

namespace zeda {
namespace {

TEST(ScriptedInput, NKeysThenEnterDrawNPlusOneFramesThenTheEndOfInputEnds) {
  for (const int n : {0, 5, 600}) {
    char path[] = "/tmp/zeda-script-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    const std::string script = std::string(static_cast<std::size_t>(n), 'x') + "\r" + "ab";
    ASSERT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    lseek(fd, 0, SEEK_SET);

    Rig rig;
    StreamKeys keys(fd, rig.presenter);
    Services io(StartupRecord{}, rig.display, rig.presenter, keys, rig.out, rig.err);
    CallLog log;
    io.add_trace(&log);
    EXPECT_THROW(main_script(rig.s, io), ProgramEnd);
    close(fd);
    EXPECT_EQ(log.screens.size(), static_cast<std::size_t>(n) + 2);  // start-up + frames
    // Playback took "a" and "b", then met the end of the input at its next poll.
    EXPECT_EQ(log.copies.size(), static_cast<std::size_t>(n) + 1 + 2);
    EXPECT_EQ(rig.out.text(), "1\r\n");
  }
}

}  // namespace
}  // namespace zeda
