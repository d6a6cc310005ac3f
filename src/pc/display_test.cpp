// SPDX-License-Identifier: MIT
#include "pc/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pc/font8x8.h"
#include "testing/result_support.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;

// A double's bit pattern (the WebAssembly build's C++ library has no std::bit_cast).
std::uint64_t bits_of(double value) {
  // Copying the bytes avoids reading a double through an integer pointer, which the aliasing rules
  // forbid.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The display in mode 7 with the program's window (0, 1)-(600, 400) in force.
struct Window : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 1, 0)));
    ASSERT_TRUE(rig.display.set_window(0, 1, 600, 400));
  }
  std::uint8_t pixel(int page, int column, int row) const {
    return rig.display.page(page)[static_cast<std::size_t>(row * kColumns + column)];
  }
  Rig rig;
};

// The factors are 319 / 600 and 199 / 399, compared bit by bit because the last bits matter: the
// stored 319 / 600 lies just below the true quotient, so 300 times it stays just under 159.5 and
// rounds to 159.
TEST_F(Window, ScaleFactorsAreTheExtendedQuotientsStoredAsDoubles) {
  EXPECT_EQ(bits_of(rig.display.scale_x()), 0x3FE10369D0369D03u);
  EXPECT_EQ(bits_of(rig.display.scale_y()), 0x3FDFEB77FADDFEB7u);
}

TEST_F(Window, MapsLogicalPointsToPixels) {
  struct Case {
    float x, y;
    std::optional<Pixel> pixel;
  };
  // The outer cases probe the half-pixel margin round the window, about 0.94 wide in x and 1.0025
  // in y: x = -0.94 gives column -0.4998 and rounds to 0, while -0.95 gives -0.505 and falls off.
  // At the top, y = 401.002 gives row -0.4997 and stays, and 401.003 gives -0.5002 and is dropped.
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
  // The centre maps to column 159 of active page 1; neighbour 160 and the visible page 0 must stay
  // 0.
  ASSERT_TRUE(rig.display.plot_point(300, 200, 12));
  EXPECT_EQ(pixel(1, 159, 100), 12);
  EXPECT_EQ(pixel(1, 160, 100), 0);
  EXPECT_EQ(pixel(0, 159, 100), 0);
  ASSERT_TRUE(rig.display.plot_point(601, 200, 9));  // off the page: dropped, no error
  ASSERT_TRUE(rig.display.plot_point(150, 100, 16));
  ASSERT_TRUE(rig.display.plot_point(450, 300, 200));
  EXPECT_EQ(pixel(1, 80, 150), 15);
  EXPECT_EQ(pixel(1, 239, 50), 15);
}

TEST_F(Window, FirstSwitchClearsEveryPageAndShowsTheVisibleOne) {
  // SetUp has already made the switch, so the state is only inspected here. The single shown page
  // comes from that switch; setting the window shows nothing.
  for (int page = 0; page < 8; ++page) {
    for (const std::uint8_t p : rig.display.page(page)) ASSERT_EQ(p, 0) << "page " << page;
  }
  EXPECT_TRUE(rig.screen.opened);
  ASSERT_EQ(rig.screen.shown.size(), 1u);
  EXPECT_EQ(rig.display.foreground(), 15);
}

TEST_F(Window, PageChangesKeepContentsWindowAndPalette) {
  ASSERT_TRUE(rig.display.plot_point(450, 300, 9));
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 2, 0)));
  ASSERT_TRUE(rig.display.plot_point(450, 300, 12));
  EXPECT_EQ(pixel(1, 239, 50), 9);
  EXPECT_EQ(pixel(2, 239, 50), 12);
  EXPECT_TRUE(rig.display.has_window());
}

TEST_F(Window, SetScreenWithThePagesInForceChangesNothing) {
  ASSERT_TRUE(rig.display.set_colour(7));
  const std::size_t shown = rig.screen.shown.size();
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 1, 0)));
  EXPECT_EQ(rig.display.foreground(), 7);
  EXPECT_EQ(rig.screen.shown.size(), shown);
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 2, 0)));
  EXPECT_EQ(rig.display.foreground(), 15);
}

TEST_F(Window, DrawingOnTheVisiblePageShowsAtOnceUntilACopyReplacesIt) {
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 0, 0)));
  const std::size_t shown = rig.screen.shown.size();
  ASSERT_TRUE(rig.display.plot_point(300, 200, 12));
  ASSERT_EQ(rig.screen.shown.size(), shown + 1);
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 12);
  ASSERT_TRUE(rig.display.copy_page(3, 0));
  EXPECT_EQ(pixel(0, 159, 100), 0);
  EXPECT_EQ(rig.screen.shown.back()[100 * kColumns + 159], 0);
}

TEST_F(Window, CopyPageCopiesWholePagesAndIgnoresACopyOntoItself) {
  ASSERT_TRUE(rig.display.plot_point(0, 400, 9));
  const std::size_t shown = rig.screen.shown.size();
  // Page 0 is visible, so a real copy would be shown; the unchanged count proves the early return.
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
  // Page 2 keeps a copy of the pixel to show that clearing page 1 leaves it alone.
  ASSERT_TRUE(rig.display.copy_page(1, 2));
  rig.display.clear_screen();
  EXPECT_EQ(pixel(1, 0, 0), 0);
  EXPECT_EQ(pixel(2, 0, 0), 9);
  EXPECT_TRUE(rig.display.has_window());
}

// A screen that shows nothing and says so: the display may then put off the
// copies onto the visible page.
class UnreadScreen final : public Screen {
 public:
  Result<void> open() override { return {}; }
  void show(const Page&) override { ++shown; }
  bool reads_pictures() const override { return false; }
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override {}
  int shown = 0;
};

// Keeps every picture handed to it.
struct PictureLog final : PictureSink {
  void picture(const Page& page, std::int64_t) override { pictures.push_back(page); }
  std::vector<Page> pictures;
};

// One display whose pictures are read (a screen that shows them) and one whose
// are not, given the same calls.
struct ReadAndUnread {
  ReadAndUnread()
      : read_presenter(read_screen, read_clock), unread_presenter(unread_screen, unread_clock) {}
  testing::RecordingScreen read_screen;
  UnreadScreen unread_screen;
  VirtualClock read_clock, unread_clock;
  Presenter read_presenter, unread_presenter;
  Display read{8, read_presenter};
  Display unread{8, unread_presenter};

  template <typename Call>
  void both(Call call) {
    call(read);
    call(unread);
  }
  // Every page of the two is the same, as is the number of pictures shown.
  void expect_same(const std::string& when) {
    for (int page = 0; page < 8; ++page) {
      EXPECT_EQ(unread.page(page), read.page(page)) << "page " << page << " " << when;
    }
    EXPECT_EQ(unread_screen.shown, static_cast<int>(read_screen.shown.size())) << when;
  }
};

TEST(Display, APageNobodyReadsIsExactOnceRead) {
  // The scene's pattern: draw on a page, copy it onto the visible page 0, go on
  // drawing on it (the copy must keep what the page was), and now and then read
  // page 0 (the fatal report's text, a screenshot, a recording that starts).
  struct Case {
    const char* name;
    std::string steps;  // p: plot on the page last copied, q: plot elsewhere, c: copy onto
                        // page 0, x: copy between hidden pages, k: clear, t: text on
                        // page 0, r: read every page, s: a recording starts, v: show page 3
  };
  const Case cases[] = {
      {"plots after the copy keep their old pixels in it", "pppcpppppr"},
      {"a pixel plotted twice keeps its first value", "cpppppppppppppppr"},
      {"text over a copy put off", "ppcpptpr"},
      {"a copy put off, then overwritten", "pcppcqqcpr"},
      {"its source cleared or copied over", "pcpkrpcxpr"},
      {"a recording starts", "pcppsppcpr"},
      {"another visible page", "pcppvpcpr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAndUnread d;
    PictureLog read_log, unread_log;
    d.both([&](Display& display) {
      ASSERT_TRUE(testing::succeeded(display.set_screen(7, 1, 0)));
      ASSERT_TRUE(display.set_window(0, 1, 600, 400));
    });
    std::mt19937 random(7);
    int source = 1;
    bool recording = false;
    for (const char step : c.steps) {
      const auto x = static_cast<float>(random() % 600);
      const auto y = static_cast<float>(1 + random() % 400);
      // A few pixels over and over, so that some are plotted more than once.
      const long colour = 1 + static_cast<long>(random() % 15);
      const int other = 1 + static_cast<int>(random() % 5);
      const Single px(step == 'p' && random() % 2 ? 300.0f : x);
      switch (step) {
        case 'p':
        case 'q':
          d.both([&](Display& display) {
            ASSERT_TRUE(testing::succeeded(
                display.set_screen(7, step == 'p' ? source : other + 1, display.visible_page())));
            ASSERT_TRUE(display.plot_point(px, Single(y), colour));
          });
          break;
        case 'c':
          source = other;
          d.both([&](Display& display) { ASSERT_TRUE(display.copy_page(source, 0)); });
          break;
        case 'x':
          d.both([&](Display& display) { ASSERT_TRUE(display.copy_page(other + 1, source)); });
          break;
        case 'k':
          d.both([&](Display& display) {
            ASSERT_TRUE(testing::succeeded(display.set_screen(7, source, display.visible_page())));
            display.clear_screen();
          });
          break;
        case 't':
          d.both([&](Display& display) { display.write_text("Illegal function call\r\n"); });
          break;
        case 'r':
          d.expect_same(std::string("at step ") + step);
          break;
        case 's':
          recording = true;
          d.read_presenter.add_sink(&read_log);
          d.unread_presenter.add_sink(&unread_log);
          break;
        case 'v':
          d.both([&](Display& display) {
            ASSERT_TRUE(testing::succeeded(display.set_screen(7, display.active_page(), 3)));
          });
          break;
      }
    }
    d.expect_same("at the end");
    EXPECT_EQ(unread_log.pictures, read_log.pictures);
    if (recording) {
      EXPECT_FALSE(unread_log.pictures.empty());
    }
  }
}

TEST(Display, RefusesWhatTheAdapterCannotDo) {
  Rig rig;
  EXPECT_FALSE(rig.display.plot_point(1, 1, 9));  // text mode
  EXPECT_FALSE(rig.display.set_window(0, 1, 600, 400));
  EXPECT_FALSE(rig.display.set_screen(7, 8, 0));
  EXPECT_FALSE(rig.display.in_graphics());  // a failed call from text mode changes nothing
  EXPECT_FALSE(rig.screen.opened);
  EXPECT_FALSE(rig.display.set_screen(13, 1, 0));
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 1, 0)));
  ASSERT_TRUE(rig.display.plot_point(1, 1, 9));
  EXPECT_FALSE(rig.display.set_screen(7, 1, 8));
  EXPECT_FALSE(rig.display.set_screen(7, -1, 0));
  EXPECT_EQ(rig.display.active_page(), 1);
  EXPECT_EQ(rig.display.page(1)[1 * kColumns + 1], 9);  // no window yet: pixel units
  EXPECT_FALSE(rig.display.copy_page(8, 0));
  EXPECT_FALSE(rig.display.copy_page(1, 8));
  EXPECT_FALSE(rig.display.set_colour(16));
  EXPECT_FALSE(rig.display.set_window(5, 1, 5, 400));
  EXPECT_FALSE(rig.display.set_window(0, 7, 600, 7));
  EXPECT_TRUE(rig.display.set_window(600, 400, 0, 1));  // corners are swapped into order
  EXPECT_EQ(rig.display.map_point(300, 200), (Pixel{159, 100}));
}

TEST(Display, SmallerAdaptersHaveFewerPages) {
  struct Case {
    int pages;
    long first_missing;
  };
  for (const Case c : {Case{4, 4}, Case{2, 2}}) {
    Rig rig(c.pages);
    ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, c.first_missing - 1, 0)));
    EXPECT_FALSE(rig.display.set_screen(7, c.first_missing, 0));
    EXPECT_FALSE(rig.display.copy_page(c.first_missing, 0));
    EXPECT_TRUE(rig.display.copy_page(c.first_missing - 1, 0));
  }
}

TEST(Display, AScreenThatCannotOpenRefusesTheGraphicsMode) {
  Rig rig;
  rig.screen.can_open = false;
  const Result<void> set = rig.display.set_screen(7, 1, 0);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().words, "no screen in this test");
  EXPECT_FALSE(rig.display.in_graphics());
}

using Glyph = std::array<std::uint8_t, 8>;
constexpr Glyph kBlank{};

// The glyph as rows of '#' and '.', for failure messages.
std::string picture_of(const Glyph& glyph) {
  std::string text;
  for (const std::uint8_t bits : glyph) {
    for (int x = 0; x < 8; ++x) text += (bits & (0x80u >> x)) ? '#' : '.';
    text += '\n';
  }
  return text;
}

// The 8 x 8 cell at a text row and column (both from 1) of a page, as glyph rows;
// fails the test on any pixel that is neither the foreground nor the background.
Glyph cell_of(const Page& page, int text_row, int text_column, std::uint8_t foreground) {
  // The inverse of draw_glyph: bit 7 of each row is the leftmost pixel. A foreground of 0 would
  // read every dark pixel as lit, so callers pass a nonzero one.
  Glyph cell{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t colour = page[static_cast<std::size_t>(
          ((text_row - 1) * 8 + y) * kColumns + (text_column - 1) * 8 + x)];
      // EXPECT, not ASSERT: a fatal assertion returns without a value and cannot be used in a
      // function that returns a Glyph.
      EXPECT_TRUE(colour == foreground || colour == 0)
          << "colour " << int{colour} << " at row " << text_row << ", column " << text_column;
      if (colour == foreground) {
        std::uint8_t& row = cell[static_cast<std::size_t>(y)];
        row = static_cast<std::uint8_t>(row | (0x80u >> x));
      }
    }
  }
  return cell;
}

TEST(Display, WriteTextDrawsTheGlyphOverTheVisiblePage) {
  Rig rig;
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 1, 0)));
  // Paint the first cell of the drawing page and show it, so the glyph's dark pixels
  // must be drawn, not merely left alone.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_TRUE(rig.display.plot_point(x, y, 4));
  }
  ASSERT_TRUE(rig.display.copy_page(1, 0));

  rig.display.write_text("A");

  const Glyph& a = glyph_8x8('A');
  EXPECT_EQ(cell_of(rig.display.page(0), 1, 1, 15), a) << picture_of(a);
  ASSERT_FALSE(rig.screen.shown.empty());
  EXPECT_EQ(cell_of(rig.screen.shown.back(), 1, 1, 15), a) << "the screen was not shown the text";
  // The text goes over the visible page only; the drawing page keeps its paint.
  EXPECT_EQ(rig.display.page(1)[0], 4);
  EXPECT_EQ(rig.display.page(1)[7 * kColumns + 7], 4);
}

TEST(Display, TheReportLineWrapsAfterFortyColumns) {
  Rig rig;
  ASSERT_TRUE(testing::succeeded(rig.display.set_screen(7, 1, 0)));
  const std::string line = "Illegal function call in module ZEDA     at address 1A2B:0042";
  ASSERT_EQ(line.size(), 61u);
  ASSERT_TRUE(rig.display.set_colour(14));

  rig.display.write_text(line);

  const Page& page = rig.display.page(0);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int row = 1 + static_cast<int>(i / 40);
    const int column = 1 + static_cast<int>(i % 40);
    const Glyph& expected = glyph_8x8(static_cast<unsigned char>(line[i]));
    EXPECT_EQ(cell_of(page, row, column, 14), expected)
        << "character " << i + 1 << " '" << line[i] << "' at row " << row << ", column " << column;
  }
  // The second text row reads " at address 1A2B:0042": character 41 is the last of
  // the spaces after the module name, and the address ends in column 21.
  EXPECT_EQ(cell_of(page, 2, 2, 14), glyph_8x8('a'));
  EXPECT_EQ(cell_of(page, 2, 21, 14), glyph_8x8('2'));
  for (int column = 22; column <= 40; ++column) EXPECT_EQ(cell_of(page, 2, column, 14), kBlank);
  EXPECT_EQ(cell_of(page, 3, 1, 14), kBlank);
}

}  // namespace
}  // namespace zeda
