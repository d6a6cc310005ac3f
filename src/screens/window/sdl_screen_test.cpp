// SPDX-License-Identifier: MIT
#include "screens/window/sdl_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screens/window/help_overlay.h"
#include "testing/scoped_environment.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define ZEDA_LEAKS_CHECKED 1
#endif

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

// The show behind the window: its time runs apart from the machine's clock, as a
// paused show's does.
class ShowBehind final : public ScreenHost {
 public:
  ShowState show_state() const override { return state; }
  void set_paused(bool paused) override { state.paused = paused; }
  std::int64_t show_time_ns() override { return show_ns; }
  ShowState state{};
  std::int64_t show_ns = 0;
};

class SwitchSeen final : public RecordingSwitch {
 public:
  Result<std::string> start(std::int64_t now_ns) override {
    calls.push_back("start " + std::to_string(now_ns));
    if (!start_error.empty()) return Error{0, start_error};
    on = true;
    return std::string("zeda-0001.mp4");
  }
  Result<std::string> stop(std::int64_t now_ns) override {
    calls.push_back("stop " + std::to_string(now_ns));
    on = false;
    if (!stop_error.empty()) return Error{0, stop_error};
    return std::string("zeda-0001.mp4");
  }
  bool recording() const override { return on; }
  std::string extension() override { return "mp4"; }
  std::string take_notice() override { return std::exchange(notice, std::string()); }
  std::vector<std::string> calls;
  bool on = false;
  std::string start_error;  // the start fails with it
  std::string stop_error;   // the stop finds the recording stopped part-way, with it
  std::string notice;       // the start tells it
};

class SaverSeen final : public PictureSaver {
 public:
  Result<std::string> save(const Page& page) override {
    pages.push_back(page);
    return std::string("zeda-0001.png");
  }
  std::vector<Page> pages;
};

void press(SDL_Scancode scancode, Uint16 mod) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
  event.key.keysym.mod = mod;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// The window's pixels, 0xRRGGBB a pixel, row after row.
std::vector<std::uint32_t> window_pixels(SDL_Window* window, int& width) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  std::vector<std::uint32_t> pixels;
  if (surface == nullptr) return pixels;
  width = surface->w;
  for (int y = 0; y < surface->h; ++y) {
    for (int x = 0; x < surface->w; ++x) {
      const auto* at = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch +
                       x * surface->format->BytesPerPixel;
      Uint32 value = 0;
      std::memcpy(&value, at, sizeof value);
      Uint8 r = 0;
      Uint8 g = 0;
      Uint8 b = 0;
      SDL_GetRGB(value, surface->format, &r, &g, &b);
      pixels.push_back(std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
    }
  }
  return pixels;
}

// A window of SDL's own, drawn in memory, with the show behind it. SDL's start
// loads system libraries that keep what they allocate and are unloaded again by its
// end, so that the leak checker can neither name nor suppress them: what is
// allocated meanwhile is left out of its count.
class OffscreenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef ZEDA_LEAKS_CHECKED
    __lsan_disable();
#endif
    screen_.attach(&show_);
    if (const Result<void> opened = screen_.open(); !opened) {
      GTEST_SKIP() << "no offscreen window: " << opened.error().words;
    }
  }
  void TearDown() override {
    screen_.close();
    screen_.attach(nullptr);
#ifdef ZEDA_LEAKS_CHECKED
    __lsan_enable();
#endif
  }

  // The machine's clock runs 5 s ahead of the show's, which was paused that long.
  void handle() {
    clock_.sleep_until(clock_.now_ns() + 10'000'000);
    show_.show_ns = clock_.now_ns() - 5'000'000'000;
    screen_.handle_events(0, keys_);
  }

  testing::ScopedEnvironment environment_{"SDL_VIDEODRIVER", "offscreen"};
  VirtualClock clock_;
  ShowBehind show_;
  SwitchSeen switch_;
  SaverSeen saver_;
  SdlScreen screen_{WindowOptions{false, 2, 0, false}, &saver_, clock_, &switch_};
  KeyBuffer keys_;
};

// Ctrl+Shift+F5 records (Ctrl+Alt+F5 where it arrives), on the show's time: the
// pictures reach the recording stamped with it, and stand still while paused.
TEST_F(OffscreenWindow, TheRecordKeysRecordOnTheShowsTime) {
  struct Case {
    SDL_Scancode scancode;
    Uint16 mod;
    const char* recorded;  // what the switch saw, or nullptr: nothing
    std::size_t screenshots;
    std::size_t keys;  // keys for the show
  };
  const Case cases[] = {
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LSHIFT, "start", 0, 0},
      {SDL_SCANCODE_F5, KMOD_RCTRL | KMOD_RSHIFT, "stop", 0, 0},
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT, "start", 0, 0},
      {SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LALT | KMOD_LSHIFT, "stop", 0, 0},
      {SDL_SCANCODE_F5, KMOD_LCTRL, nullptr, 1, 0},
      {SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, nullptr, 1, 0},
      {SDL_SCANCODE_F5, KMOD_LSHIFT, nullptr, 0, 1},  // the PC's Shift+F5, for the show
  };
  for (const Case& c : cases) {
    switch_.calls.clear();
    saver_.pages.clear();
    keys_.clear();
    press(c.scancode, c.mod);
    handle();
    const std::vector<std::string> expected =
        c.recorded != nullptr ? std::vector<std::string>{std::string(c.recorded) + " " +
                                                         std::to_string(show_.show_ns)}
                              : std::vector<std::string>{};
    EXPECT_EQ(switch_.calls, expected) << c.scancode << " mod " << c.mod;
    EXPECT_EQ(saver_.pages.size(), c.screenshots) << c.scancode << " mod " << c.mod;
    EXPECT_EQ(keys_.size(), c.keys) << c.scancode << " mod " << c.mod;
  }
}

// Paused, the window shows the pause mark over the picture, and only there: the
// screenshot is the page as it is; going on takes the mark away.
TEST_F(OffscreenWindow, PausedTheWindowDiffersFromThePictureByTheMark) {
  Page page{};
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = i % 7 == 0 ? 9 : (i % 11 == 0 ? 12 : 0);
  screen_.show(page);
  handle();
  int width = 0;
  const std::vector<std::uint32_t> going = window_pixels(screen_.window(), width);
  ASSERT_EQ(width, 640);
  ASSERT_EQ(going.size(), 640u * 480);

  show_.state.paused = true;
  handle();
  const std::vector<std::uint32_t> paused = window_pixels(screen_.window(), width);
  ASSERT_EQ(paused.size(), going.size());
  // A unit is 480 / 80 = 6 pixels: the mark is 30 x 30, 12 from the top and the right.
  const ScaleRect mark = pause_mark_box(640, 480);
  EXPECT_EQ(mark.x, 598);
  EXPECT_EQ(mark.y, 12);
  EXPECT_EQ(mark.w, 30);
  EXPECT_EQ(mark.h, 30);
  std::size_t white = 0;
  std::size_t darkened = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * 640 + x;
      const bool inside = x >= mark.x && x < mark.x + 30 && y >= mark.y && y < mark.y + 30;
      if (!inside) {
        ASSERT_EQ(paused[at], going[at]) << "outside the mark at " << x << ", " << y;
      } else if (paused[at] == 0xFFFFFF) {
        ++white;
      } else {
        ASSERT_EQ(paused[at], (going[at] >> 2) & 0x3F3F3F) << x << ", " << y;
        ++darkened;
      }
    }
  }
  EXPECT_EQ(white, 2u * 6 * 18) << "two bars of 6 x 18";
  EXPECT_EQ(darkened, 30u * 30 - white);

  // The screenshot is the picture without the mark.
  press(SDL_SCANCODE_PRINTSCREEN, KMOD_NONE);
  handle();
  ASSERT_EQ(saver_.pages.size(), 1u);
  EXPECT_TRUE(saver_.pages[0] == page);

  show_.state.paused = false;
  handle();
  EXPECT_TRUE(window_pixels(screen_.window(), width) == going) << "going on, the mark is gone";
}

// A recording by key that cannot start, stops by itself or is not the video meant
// says why in the title too: a window started from a menu has no stderr in view.
TEST_F(OffscreenWindow, TheTitleSaysWhyARecordingFailed) {
  struct Case {
    const char* start_error;
    const char* notice;
    bool stops_by_itself;
    const char* stop_error;
    const char* title;
  };
  const Case cases[] = {
      {"cannot create zeda-0001.mp4: Read-only file system", "", false, "",
       "zeda: cannot create zeda-0001.mp4: Read-only file system"},
      {"",
       "a video needs video.so of this zeda, but that one is from another build; "
       "recording a GIF instead",
       false, "",
       "zeda: a video needs video.so of this zeda, but that one is from another build; "
       "recording a GIF instead"},
      {"", "", true, "the recording zeda-0001.mp4 stopped part-way: No space left on device",
       "zeda: the recording zeda-0001.mp4 stopped part-way: No space left on device"},
      {"", "", false, "", "zeda: drawing 0 of 0, recording zeda-0001.mp4"},  // all is well
  };
  for (const Case& c : cases) {
    switch_.start_error = c.start_error;
    switch_.notice = c.notice;
    switch_.stop_error = c.stop_error;
    press(SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LSHIFT);
    handle();
    if (c.stops_by_itself) {
      switch_.on = false;
      handle();
    }
    EXPECT_STREQ(SDL_GetWindowTitle(screen_.window()), c.title) << c.title;
    // Six seconds, for a glance; then the title tells the show's state again.
    for (int i = 0; i < 700; ++i) handle();  // 7 s
    EXPECT_STREQ(SDL_GetWindowTitle(screen_.window()),
                 c.stops_by_itself || *c.start_error != '\0'
                     ? "zeda: drawing 0 of 0"
                     : "zeda: drawing 0 of 0, recording zeda-0001.mp4")
        << c.title;
    if (switch_.on) {
      switch_.stop_error = "";
      press(SDL_SCANCODE_F5, KMOD_LCTRL | KMOD_LSHIFT);
      handle();
    }
  }
}

TEST(SdlScreen, WithoutADisplayOpenFailsWithAHint) {
  const testing::ScopedEnvironment no_display(
      {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"SDL_VIDEODRIVER", nullptr}});
  RealClock clock;
  SdlScreen screen(WindowOptions{}, nullptr, clock);
  const Result<void> opened = screen.open();
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().words.find("--display terminal"), std::string::npos)
      << opened.error().words;
  KeyBuffer keys;
  screen.handle_events(1'000'000, keys);  // never opened: just waits
  EXPECT_TRUE(keys.empty());
  screen.close();
  screen.close();
}

}  // namespace
}  // namespace zeda
