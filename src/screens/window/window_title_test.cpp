// SPDX-License-Identifier: MIT
#include "screens/window/window_title.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zeda {
namespace {

TEST(WindowTitle, SpeedIsTheStartWaitOverTheWaitInLowestTerms) {
  struct Case {
    double frame_delay;
    const char* speed;
  };
  // From 23: left arrows double the wait, right arrows halve it down to 1.
  const Case cases[] = {
      {23, "1"},
      {46, "1/2"},
      {92, "1/4"},
      {184, "1/8"},
      {11.5, "2"},
      {5.75, "4"},
      {2.875, "8"},
      {1.4375, "16"},
      // After the fastest, 23 over a power of two reads as a decimal.
      {1, "23"},
      {2, "11.5"},
      {4, "5.75"},
      {8, "2.88"},
      {16, "1.44"},
      {32, "0.719"},
      {128, "0.18"},
      {4.6, "5"},  // a wait that is no float's: the nearest float's ratio, rounded
      {23 * 1048576.0, "1/1048576"},
      {std::ldexp(23.0, 80), "1/1.21e+24"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(playback_speed(23, c.frame_delay), c.speed) << c.frame_delay;
  }
  EXPECT_EQ(playback_speed(23, 0), "?");
}

TEST(WindowTitle, TellsTheDrawingThePlaybackOrThePause) {
  ShowState state;
  state.scene_frames = 3056;
  state.start_frame_delay = 23;
  state.frame_delay = 23;
  state.frames_drawn = 1234;
  EXPECT_EQ(window_title(state), "zeda: drawing 1234 of 3056");
  state.playback = true;
  state.frame_delay = 184;
  EXPECT_EQ(window_title(state), "zeda: playback, speed 1/8");
  state.frame_delay = 1;
  EXPECT_EQ(window_title(state), "zeda: playback, speed 23 (fastest)");
  state.frame_delay = 2;
  EXPECT_EQ(window_title(state), "zeda: playback, speed 11.5");
  // Paused, the title still tells where the show stands.
  state.paused = true;
  EXPECT_EQ(window_title(state), "zeda: paused, playback, speed 11.5");
  state.playback = false;
  EXPECT_EQ(window_title(state), "zeda: paused, drawing 1234 of 3056");
}

}  // namespace
}  // namespace zeda
