// SPDX-License-Identifier: MIT
#include "screens/window/sdl_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zeda {
namespace {

struct AreaCase {
  int width;
  int height;
  SDL_Rect area;
  int factor;
};

TEST(SdlScreen, PictureFillsACentredFourByThreeArea) {
  const AreaCase cases[] = {
      {640, 480, {0, 0, 640, 480}, 3},   // exactly 4:3
      {320, 240, {0, 0, 320, 240}, 2},   // the smallest window
      {800, 480, {80, 0, 640, 480}, 3},  // wider: black bars left and right
      {640, 600, {0, 60, 640, 480}, 3},  // taller: black bars above and below
      {1920, 1080, {240, 0, 1440, 1080}, 6},
      {1000, 750, {0, 0, 1000, 750}, 4},    // 750 rows need 4 x 200
      {1601, 1200, {0, 0, 1600, 1200}, 6},  // an odd column left over stays black
  };
  for (const AreaCase& c : cases) {
    const SDL_Rect area = picture_area(c.width, c.height);
    EXPECT_EQ(area.x, c.area.x) << c.width << "x" << c.height;
    EXPECT_EQ(area.y, c.area.y) << c.width << "x" << c.height;
    EXPECT_EQ(area.w, c.area.w) << c.width << "x" << c.height;
    EXPECT_EQ(area.h, c.area.h) << c.width << "x" << c.height;
    EXPECT_EQ(sharp_scale_factor(area.w, area.h), c.factor) << c.width << "x" << c.height;
  }
}

// A --scale the desktop cannot hold comes down to the largest whole scale it can.
TEST(SdlScreen, ScaleComesDownToWhatTheDesktopHolds) {
  struct ScaleCase {
    int scale;
    int width;
    int height;
    int fitting;
  };
  const ScaleCase cases[] = {
      {16, 1280, 1024, 4},                     // 1280 x 960 fits, 1600 x 1200 does not
      {4, 1280, 960, 4},                       // exactly the desktop
      {5, 1279, 1024, 3},                      // a column short of 4 x 320
      {16, 1920, 1080, 4},                     // the rows decide: 5 x 240 is 1200
      {3, 1920, 1080, 3},                      // fits as asked
      {16, 5120, 3840, 16}, {2, 300, 200, 1},  // not even 320 x 240 fits: the smallest window still
  };
  for (const ScaleCase& c : cases) {
    EXPECT_EQ(fitting_scale(c.scale, c.width, c.height), c.fitting)
        << c.scale << " on " << c.width << "x" << c.height;
  }
}

TEST(SdlScreen, SharpScaleCoversTheArea) {
  for (int width = 320; width <= 4000; width += 7) {
    const SDL_Rect area = picture_area(width, width * 3 / 4);
    const int factor = sharp_scale_factor(area.w, area.h);
    // The smallest whole multiple that is not smaller than the area either way.
    EXPECT_GE(factor * kColumns, area.w) << width;
    EXPECT_GE(factor * kRows, area.h) << width;
    EXPECT_LT((factor - 1) * kRows, area.h) << width;
  }
}

TEST(SdlScreen, WithoutADisplayOpenFailsWithAHint) {
  const char* saved[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  std::string values[3];
  bool had[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (const char* value = std::getenv(saved[i])) {
      had[i] = true;
      values[i] = value;
    }
    ::unsetenv(saved[i]);
  }
  RealClock clock;
  SdlScreen screen(WindowOptions{}, nullptr, clock);
  std::string why;
  EXPECT_FALSE(screen.open(why));
  EXPECT_NE(why.find("--display terminal"), std::string::npos) << why;
  KeyBuffer keys;
  screen.handle_events(1'000'000, keys);  // never opened: just waits
  EXPECT_TRUE(keys.empty());
  screen.close();
  screen.close();
  for (int i = 0; i < 3; ++i) {
    if (had[i]) ::setenv(saved[i], values[i].c_str(), 1);
  }
}

}  // namespace
}  // namespace zeda
