// SPDX-License-Identifier: MIT
#include "screens/window/help_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace zeda {
namespace {

// Checks the help box's geometry, its drawing and its list of keys. The first two tests run over
// the same window sizes, and the second passes the layout from help_layout on to draw_help, so a
// box misplaced by the one shows in the pixels of the other. The last test looks only at the text
// table.
struct Size {
  int width;
  int height;
};

// The smallest window's area, a common one, a wide full screen's, a tall one.
constexpr Size kSizes[] = {{320, 240}, {1280, 960}, {1440, 1080}, {400, 1000}, {3840, 2880}};

const std::vector<HelpLine> kLines = help_lines(WindowKeys{});

TEST(HelpOverlay, TheBoxIsCentredInsideTheAreaAtAWholeScale) {
  // The box is 288 x 174 font pixels (34 columns, 17 lines); nine tenths of the
  // area bound the scale.
  const HelpLayout smallest = help_layout(320, 240, kLines);
  EXPECT_EQ(smallest.box.w, 288);
  EXPECT_EQ(smallest.box.h, 174);
  const int expected_scales[] = {1, 4, 4, 1, 12};
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    const Size size = kSizes[i];
    const HelpLayout layout = help_layout(size.width, size.height, kLines);
    EXPECT_EQ(layout.scale, expected_scales[i]) << size.width << " x " << size.height;
    const ScaleRect& box = layout.box;
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.w, size.width);
    EXPECT_LE(box.y + box.h, size.height);
    EXPECT_LE(std::abs((size.width - box.w) - 2 * box.x), 1);
    EXPECT_LE(std::abs((size.height - box.h) - 2 * box.y), 1);
  }
}

TEST(HelpOverlay, DarkensTheBoxWritesTheTextAndLeavesTheRestAlone) {
  for (const Size size : kSizes) {
    constexpr std::uint32_t kPicture = 0x5555FF;  // light blue everywhere
    const std::size_t pitch = static_cast<std::size_t>(size.width) + 3;
    std::vector<std::uint32_t> area(pitch * static_cast<std::size_t>(size.height), kPicture);
    const HelpLayout layout = help_layout(size.width, size.height, kLines);
    draw_help(area.data(), pitch, size.width, size.height, layout, kLines);
    const ScaleRect& box = layout.box;
    std::size_t dimmed = 0;
    std::size_t text = 0;
    std::size_t frame = 0;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < static_cast<int>(pitch); ++x) {
        const std::uint32_t p = area[static_cast<std::size_t>(y) * pitch + x];
        const bool inside = x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
        if (!inside) {
          ASSERT_EQ(p, kPicture) << "outside the box at " << x << ", " << y;
          continue;
        }
        if (p == 0x15153F) {
          ++dimmed;
        } else if (p == 0xAAAAAA) {
          ++frame;
        } else {
          ASSERT_TRUE(p == 0xFFFFFF || p == 0x55FFFF || p == 0xFFFF55) << std::hex << p;
          ++text;
        }
      }
    }
    const auto scale = static_cast<std::size_t>(layout.scale);
    EXPECT_EQ(frame, scale * 2 * (static_cast<std::size_t>(box.w + box.h) - 2 * scale));
    // Text pixels come in whole font pixels of scale x scale.
    EXPECT_GT(text, 0u);
    EXPECT_EQ(text % (scale * scale), 0u);
    EXPECT_GT(dimmed, 2 * text) << "the picture shows through most of the box";
  }
}

// The list names the keys this build has, and the file the recording key makes.
TEST(HelpOverlay, ListsEveryKeyOfTheWindow) {
  struct Case {
    bool screenshots;
    const char* extension;  // of the recordings by key; "": none
    std::vector<std::string> listed;
    const char* records;  // what the recording key says it does, or nullptr
  };
  const std::vector<std::string> show_keys = {"Enter", "Esc",   "Left",
                                              "Right", "Pause", "Alt+Enter"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> keys = show_keys;
    keys.insert(keys.end(), more.begin(), more.end());
    keys.push_back("F1");
    return keys;
  };
  const Case cases[] = {
      {true, "mp4", with({"PrintScreen", "Ctrl+F5", "Ctrl+Shift+F5"}), "record zeda-NNNN.mp4"},
      {true, "webm", with({"PrintScreen", "Ctrl+F5", "Ctrl+Shift+F5"}), "record zeda-NNNN.webm"},
      {true, "gif", with({"PrintScreen", "Ctrl+F5", "Ctrl+Shift+F5"}), "record zeda-NNNN.gif"},
      {false, "", with({}), nullptr},  // a build without recording
  };
  for (const Case& c : cases) {
    const std::vector<HelpLine> lines = help_lines(WindowKeys{c.screenshots, c.extension});
    std::vector<std::string> keys;
    std::vector<std::string> note;
    for (const HelpLine& line : lines) {
      if (line.keys.empty()) {
        note.push_back(line.does);
      } else {
        EXPECT_TRUE(note.empty()) << "a key after the note: " << line.keys;
        keys.push_back(line.keys);
        // The keys' column is 14 wide.
        EXPECT_LT(line.keys.size(), 14u) << line.keys;
      }
      if (line.keys == "Ctrl+Shift+F5") {
        EXPECT_EQ(line.does, c.records);
      }
    }
    EXPECT_EQ(keys, c.listed) << c.extension;
    EXPECT_EQ(note, (std::vector<std::string>{
                        "In playback a key acts when it",
                        "lands just after a picture:", "hold it, or press it again."}));
  }
}

// Where the pause mark goes: five units square, two from the top and the right.
TEST(HelpOverlay, ThePauseMarkIsASquareInTheTopRightCorner) {
  struct Case {
    int width;
    int height;
    ScaleRect box;
  };
  const Case cases[] = {
      {320, 240, {299, 6, 15, 15}},      // a unit of 3
      {640, 480, {598, 12, 30, 30}},     // 6
      {1440, 1080, {1349, 26, 65, 65}},  // 13
      {320, 100, {306, 4, 10, 10}},      // the smallest unit, 2
  };
  for (const Case& c : cases) {
    const ScaleRect box = pause_mark_box(c.width, c.height);
    EXPECT_EQ(box.x, c.box.x) << c.width << " x " << c.height;
    EXPECT_EQ(box.y, c.box.y) << c.width << " x " << c.height;
    EXPECT_EQ(box.w, c.box.w) << c.width << " x " << c.height;
    EXPECT_EQ(box.h, c.box.h) << c.width << " x " << c.height;
  }
  // Drawn, it writes its box only: two white bars of a unit by three on the
  // picture darkened to a quarter.
  const ScaleRect box = pause_mark_box(320, 240);
  std::vector<std::uint32_t> area(320 * 240, 0x5555FF);
  draw_pause_mark(area.data(), 320, box);
  std::string rows;
  for (int y = box.y - 1; y <= box.y + box.h; ++y) {
    for (int x = box.x - 1; x <= box.x + box.w; ++x) {
      const std::uint32_t p = area[static_cast<std::size_t>(y) * 320 + x];
      rows += p == 0xFFFFFF ? '#' : p == 0x15153F ? '.' : p == 0x5555FF ? 'o' : '?';
    }
    rows += '\n';
  }
  const std::string blank = "o...............o\n";
  const std::string bars = "o...###...###...o\n";
  std::string expected = std::string(17, 'o') + "\n";
  for (int y = 0; y < 15; ++y) expected += y >= 3 && y < 12 ? bars : blank;
  expected += std::string(17, 'o') + "\n";
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace zeda
