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

// At 320 x 240 nine tenths of the width is 288, just one box width, so the scale is 1. At 1440
// wide it is 1296, or 4.5 boxes, which rounds down to 4.
TEST(HelpOverlay, TheBoxIsCentredInsideTheAreaAtAWholeScale) {
  // The box is 288 x 114 font pixels; nine tenths of the area bound the scale.
  const int expected_scales[] = {1, 4, 4, 1, 12};
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    const Size size = kSizes[i];
    const HelpLayout layout = help_layout(size.width, size.height);
    EXPECT_EQ(layout.scale, expected_scales[i]) << size.width << " x " << size.height;
    const ScaleRect& box = layout.box;
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.w, size.width);
    EXPECT_LE(box.y + box.h, size.height);
    // An odd remainder cannot be halved evenly, so the two margins may differ by one pixel.
    EXPECT_LE(std::abs((size.width - box.w) - 2 * box.x), 1);
    EXPECT_LE(std::abs((size.height - box.h) - 2 * box.y), 1);
  }
}

TEST(HelpOverlay, DarkensTheBoxWritesTheTextAndLeavesTheRestAlone) {
  for (const Size size : kSizes) {
    constexpr std::uint32_t kPicture = 0x5555FF;  // light blue everywhere
    // Rows are three pixels longer than the picture is wide, so code that steps by width instead
    // of pitch lands in the wrong place. The spare columns count as outside the box and must stay
    // untouched.
    const std::size_t pitch = static_cast<std::size_t>(size.width) + 3;
    std::vector<std::uint32_t> area(pitch * static_cast<std::size_t>(size.height), kPicture);
    const HelpLayout layout = help_layout(size.width, size.height);
    draw_help(area.data(), pitch, size.width, size.height, layout);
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
        // A quarter of each channel, rounded down: 0x55 (85) gives 0x15 (21), and 0xFF (255) gives
        // 0x3F (63).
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
    // The frame is one font pixel thick and its corners count once: a 288 x 114 box at scale 1 has
    // 2 * (402 - 2) = 800 frame pixels.
    EXPECT_EQ(frame, scale * 2 * (static_cast<std::size_t>(box.w + box.h) - 2 * scale));
    // Text pixels come in whole font pixels of scale x scale.
    EXPECT_GT(text, 0u);
    EXPECT_EQ(text % (scale * scale), 0u);
    EXPECT_GT(dimmed, 2 * text) << "the picture shows through most of the box";
  }
}

TEST(HelpOverlay, ListsEveryKeyOfTheWindow) {
  std::vector<std::string> keys;
  for (const HelpLine& line : help_lines()) keys.emplace_back(line.keys);
  // Whole strings are compared, so a line that joins two keys in one text would not match;
  // additional lines do no harm.
  for (const char* key : {"Enter", "Esc", "Left", "Right", "Pause", "Alt+Enter", "Ctrl+F5", "F1"}) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
  }
}

}  // namespace
}  // namespace zeda
