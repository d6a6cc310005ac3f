/*
 * Checks how the display maps logical points to pixels, draws on and copies its pages, and refuses
 * bad arguments. The fixture makes page 1 active and page 0 visible, so that a plot lands out of
 * sight; the length of rig.screen.shown tells whether a call put a picture up. The tests outside
 * the fixture build their own Rig and begin in text mode, where drawing is refused until
 * set_screen succeeds.
 */
#include "pc/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>

#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;

// A double's bit pattern (the WebAssembly build's C++ library has no std::bit_cast).
std::uint64_t bits_of(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The display in mode 7 with the program's window (0, 1)-(600, 400) in force.
struct Window : ::testing::Test {
  // The mode comes first, since set_window is refused in text mode. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(rig.display.set_screen(7, 1, 0, why));
    ASSERT_TRUE(rig.display.set_window(0, 1, 600, 400));
  }
  // Rows follow each other, 320 bytes apiece: (159, 100) is index 32159. A column of 320 would
  // silently read the start of the next row.
  std::uint8_t pixel(int page, int column, int row) const {
    return rig.display.page(page)[static_cast<std::size_t>(row * kColumns + column)];
  }
  Rig rig;
};

// The factors are 319/600 and 199/399, the last pixel index over the window's extent. Whole bit
// patterns are compared because even a last-bit difference can move a point that falls on half a
// pixel.
TEST_F(Window, ScaleFactorsAreTheExtendedQuotientsStoredAsDoubles) {
  EXPECT_EQ(bits_of(rig.display.scale_x()), 0x3FE10369D0369D03u);
  EXPECT_EQ(bits_of(rig.display.scale_y()), 0x3FDFEB77FADDFEB7u);
}

TEST_F(Window, MapsLogicalPointsToPixels) {
  struct Case {
    float x, y;
    std::optional<Pixel> pixel;
  };
  // Logical y grows upwards, so 400 is row 0 and 1 is row 199. The bounds apply to the rounded
  // pixel, not to the logical point: x = -0.94 scales to about -0.4998 and rounds to column 0,
  // while -0.95 gives about -0.505, which rounds to -1 and is off the page.
  const Case cases[] = {
      {0, 400, Pixel{0, 0}},
      {600, 1, Pixel{319, 199}},
      // Formed in double precision the product would round to 159.5 and then to 160.
      {300, 200, Pixel{159, 100}},
      {150, 100, Pixel{80, 150}},
      {450, 300, Pixel{239, 50}},
      {-0.9f, 0, Pixel{0, 199}},
      {600.9f, 401, Pixel{319, 0}},
      {601, 200, std::nullopt},
      {-1, 200, std::nullopt},
      {300, 402, std::nullopt},
      {300, -0.003f, std::nullopt},
      {-0.94f, 200, Pixel{0, 100}},
      {-0.95f, 200, std::nullopt},
      {300, 401.002f, Pixel{159, 0}},
      {300, 401.003f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
    EXPECT_EQ(rig.display.map_point(c.x, c.y), c.pixel);
  }
}

TEST_F(Window, PlotsIntoTheActivePageOnly) {
  ASSERT_TRUE(rig.display.plot_point(300, 200, 12));
  EXPECT_EQ(pixel(1, 159, 100), 12);
  EXPECT_EQ(pixel(1, 160, 100), 0);
  EXPECT_EQ(pixel(0, 159, 100), 0);
  ASSERT_TRUE(rig.display.plot_point(601, 200, 9));  // off the page: dropped, no error
  // Colours above 15 are drawn as 15 here, whereas set_colour refuses 16.
  ASSERT_TRUE(rig.display.plot_point(150, 100, 16));
  ASSERT_TRUE(rig.display.plot_point(450, 300, 200));
  EXPECT_EQ(pixel(1, 80, 150), 15);
  EXPECT_EQ(pixel(1, 239, 50), 15);
}

TEST_F(Window, FirstSwitchClearsEveryPageAndShowsTheVisibleOne) {
  for (int page = 0; page < 8; ++page) {
    for (const std::uint8_t p : rig.display.page(page)) ASSERT_EQ(p, 0) << "page " << page;
  }
  EXPECT_TRUE(rig.screen.opened);
  // One picture for the switch itself; setting the window adds none.
  ASSERT_EQ(rig.screen.shown.size(), 1u);
  EXPECT_EQ(rig.display.foreground(), 15);
}

TEST_F(Window, PageChangesKeepContentsWindowAndPalette) {
  ASSERT_TRUE(rig.display.plot_point(450, 300, 9));
  std::string why;
  ASSERT_TRUE(rig.display.set_screen(7, 2, 0, why));
  // The same logical point reaches the same pixel on page 2 only if the window outlived the
  // switch.
  ASSERT_TRUE(rig.display.plot_point(450, 300, 12));
  EXPECT_EQ(pixel(1, 239, 50), 9);
  EXPECT_EQ(pixel(2, 239, 50), 12);
  EXPECT_TRUE(rig.display.has_window());
}

TEST_F(Window, SetScreenWithThePagesInForceChangesNothing) {
  // Colour 7 is the witness: a real page change puts the foreground back to 15, as the last lines
  // show, so keeping 7 means that the repeated call reset nothing.
  ASSERT_TRUE(rig.display.set_colour(7));
  const std::size_t shown = rig.screen.shown.size();
  std::string why;
  ASSERT_TRUE(rig.display.set_screen(7, 1, 0, why));
  EXPECT_EQ(rig.display.foreground(), 7);
  EXPECT_EQ(rig.screen.shown.size(), shown);
  ASSERT_TRUE(rig.display.set_screen(7, 2, 0, why));
  EXPECT_EQ(rig.display.foreground(), 15);
}

TEST_F(Window, DrawingOnTheVisiblePageShowsAtOnceUntilACopyReplacesIt) {
  std::string why;
  ASSERT_TRUE(rig.display.set_screen(7, 0, 0, why));
  const std::size_t shown = rig.screen.shown.size();
  ASSERT_TRUE(rig.display.plot_point(300, 200, 12));
  ASSERT_EQ(rig.screen.shown.size(), shown + 1);
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 12);
  // Page 3 is still blank from the first switch, so copying it wipes the point and shows page 0
  // again.
  ASSERT_TRUE(rig.display.copy_page(3, 0));
  EXPECT_EQ(pixel(0, 159, 100), 0);
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 0);
}

TEST_F(Window, CopyPageCopiesWholePagesAndIgnoresACopyOntoItself) {
  ASSERT_TRUE(rig.display.plot_point(0, 400, 9));
  const std::size_t shown = rig.screen.shown.size();
  ASSERT_TRUE(rig.display.copy_page(0, 0));
  EXPECT_EQ(rig.screen.shown.size(), shown);
  ASSERT_TRUE(rig.display.copy_page(1, 5));
  EXPECT_EQ(pixel(5, 0, 0), 9);
  EXPECT_EQ(pixel(1, 0, 0), 9);
  EXPECT_EQ(rig.screen.shown.size(), shown);  // page 5 is not visible
  ASSERT_TRUE(rig.display.copy_page(5, 0));
  EXPECT_EQ(rig.screen.shown.size(), shown + 1);
  EXPECT_EQ(rig.display.active_page(), 1);
  EXPECT_EQ(rig.display.visible_page(), 0);
}

TEST_F(Window, ClearScreenClearsTheActivePageOnly) {
  ASSERT_TRUE(rig.display.plot_point(0, 400, 9));
  ASSERT_TRUE(rig.display.copy_page(1, 2));
  rig.display.clear_screen();
  EXPECT_EQ(pixel(1, 0, 0), 0);
  EXPECT_EQ(pixel(2, 0, 0), 9);
  EXPECT_TRUE(rig.display.has_window());
}

TEST(Display, RefusesWhatTheAdapterCannotDo) {
  Rig rig;
  std::string why;
  EXPECT_FALSE(rig.display.plot_point(1, 1, 9));  // text mode
  EXPECT_FALSE(rig.display.set_window(0, 1, 600, 400));
  EXPECT_FALSE(rig.display.set_screen(7, 8, 0, why));
  EXPECT_FALSE(rig.display.in_graphics());  // a failed call from text mode changes nothing
  EXPECT_FALSE(rig.screen.opened);
  EXPECT_FALSE(rig.display.set_screen(13, 1, 0, why));
  ASSERT_TRUE(rig.display.set_screen(7, 1, 0, why));
  ASSERT_TRUE(rig.display.plot_point(1, 1, 9));
  EXPECT_FALSE(rig.display.set_screen(7, 1, 8, why));
  EXPECT_FALSE(rig.display.set_screen(7, -1, 0, why));
  EXPECT_EQ(rig.display.active_page(), 1);
  EXPECT_EQ(rig.display.page(1)[1 * kColumns + 1], 9);  // no window yet: pixel units
  EXPECT_FALSE(rig.display.copy_page(8, 0));
  EXPECT_FALSE(rig.display.copy_page(1, 8));
  EXPECT_FALSE(rig.display.set_colour(16));
  // A window without width, or without height as in the next case, would leave a scale factor
  // dividing by zero.
  EXPECT_FALSE(rig.display.set_window(5, 1, 5, 400));
  EXPECT_FALSE(rig.display.set_window(0, 7, 600, 7));
  EXPECT_TRUE(rig.display.set_window(600, 400, 0, 1));  // corners are swapped into order
  EXPECT_EQ(rig.display.map_point(300, 200), (Pixel{159, 100}));
}

TEST(Display, SmallerAdaptersHaveFewerPages) {
  struct Case {
    int pages;
    // Equal to the page count, as pages are numbered from 0.
    long first_missing;
  };
  for (const Case c : {Case{4, 4}, Case{2, 2}}) {
    Rig rig(c.pages);
    std::string why;
    ASSERT_TRUE(rig.display.set_screen(7, c.first_missing - 1, 0, why));
    EXPECT_FALSE(rig.display.set_screen(7, c.first_missing, 0, why));
    EXPECT_FALSE(rig.display.copy_page(c.first_missing, 0));
    EXPECT_TRUE(rig.display.copy_page(c.first_missing - 1, 0));
  }
}

TEST(Display, AScreenThatCannotOpenRefusesTheGraphicsMode) {
  Rig rig;
  rig.screen.can_open = false;
  std::string why;
  // The screen's refusal must leave the display in text mode, with a reason in `why`.
  EXPECT_FALSE(rig.display.set_screen(7, 1, 0, why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(rig.display.in_graphics());
}

}  // namespace
}  // namespace zeda
