// SPDX-License-Identifier: MIT
#include "logic/scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;

// FNV-1a over a page: a regression guard for the pixels of the whole scene.
std::uint64_t checksum(const Page& page) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint8_t p : page) hash = (hash ^ p) * 1099511628211ull;
  return hash;
}

TEST(Scene, AllFramesPileUpOnTheSixPages) {
  Rig rig;
  testing::FrameLog log = testing::draw_whole_scene(rig);
  ASSERT_EQ(log.frames.size(), 3056u);
  // The count the window's title gives as the whole, and the one the services count.
  EXPECT_EQ(kSceneFrames, 3056);
  EXPECT_EQ(rig.services.frames_drawn(), 3056);
  EXPECT_FALSE(rig.services.in_playback());
  const Display& display = rig.display;
  for (int page = 0; page < 8; ++page) {
    for (const std::uint8_t p : display.page(page)) {
      ASSERT_TRUE(p == 0 || p == 9 || p == 12) << "page " << page;
    }
  }
  // The last frame step copied page 1, which receives the next frame, onto page 0.
  EXPECT_EQ(display.page(0), display.page(1));
  for (int a = 1; a <= 6; ++a) {
    for (int b = a + 1; b <= 6; ++b) EXPECT_NE(display.page(a), display.page(b)) << a << b;
  }
  EXPECT_EQ(display.page(7), Page{});
  // Both figures reached every drawing page.
  for (int page = 1; page <= 6; ++page) {
    const Page& p = display.page(page);
    EXPECT_GT(std::count(p.begin(), p.end(), 9), 100) << page;
    EXPECT_GT(std::count(p.begin(), p.end(), 12), 100) << page;
  }
  // Checksums of pages 1 to 6 after the whole scene, taken from this build once it
  // matched every worked value above; any change to a single pixel shows here.
  const std::uint64_t expected[] = {
      0xAD7ED29381B9E5B3ull, 0x5320E7C155288D5Dull, 0xEB030E359F8A4574ull,
      0xC339A62FCC08FD7Full, 0x774FFF6318C4052Aull, 0xFA00B905642D3E6Full,
  };
  for (int page = 1; page <= 6; ++page) {
    EXPECT_EQ(checksum(display.page(page)), expected[page - 1])
        << "page " << page << ": 0x" << std::hex << checksum(display.page(page));
  }
}

}  // namespace
}  // namespace zeda
