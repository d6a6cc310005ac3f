// SPDX-License-Identifier: MIT
#include "screens/web/page_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "host/program_end.h"
#include "logic/scene/scene.h"
#include "pc/font8x8.h"
#include "show/show.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::RecordingScreen;
using testing::ScriptedKeys;
using testing::StringTextOut;

// A show whose text goes to the page's text screen, on a recording screen; standard
// input and output are the console, as on the page.
struct PageRig {
  PageRig()
      : text(copy),
        show(make_show(screen, clock, {true, true}, 8, KeyInput::from(keys), text, err)) {
    text.attach(show->presenter, show->display);
  }

  RecordingScreen screen;
  VirtualClock clock;
  ScriptedKeys keys;
  StringTextOut copy;
  StringTextOut err;
  PageText text;
  std::unique_ptr<Show> show;
};

// A blank page with `c` in the top left text cell in colour `colour`.
Page page_with_glyph(unsigned char c, std::uint8_t colour) {
  Page page{};
  const std::array<std::uint8_t, 8>& glyph = glyph_8x8(c);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (glyph[static_cast<std::size_t>(y)] & (0x80u >> x)) {
        page[static_cast<std::size_t>(y * kColumns + x)] = colour;
      }
    }
  }
  return page;
}

TEST(PageText, TheStartUpLineIsShownInGreyThenCleared) {
  PageRig rig;
  start_scene(rig.show->s, rig.show->services);
  // The text screen comes up blank, shows "1", and is cleared; then graphics mode.
  ASSERT_GE(rig.screen.shown.size(), 4u);
  EXPECT_EQ(rig.screen.shown[0], Page{});
  EXPECT_EQ(rig.screen.shown[1], page_with_glyph('1', 7));
  EXPECT_EQ(rig.screen.shown[2], Page{});
  EXPECT_EQ(rig.copy.text(), "1\n");
  EXPECT_TRUE(rig.show->display.in_graphics());
}

TEST(PageText, AClearSequenceSplitAcrossWritesStillClears) {
  PageRig rig;
  rig.text.write("A");
  rig.text.write("\x1b[");
  rig.text.write("2J");
  rig.text.write("B");
  ASSERT_EQ(rig.screen.shown.size(), 4u);  // blank, "A", cleared, "B"
  EXPECT_EQ(rig.screen.shown[1], page_with_glyph('A', 7));
  EXPECT_EQ(rig.screen.shown[2], Page{});
  EXPECT_EQ(rig.screen.shown[3], page_with_glyph('B', 7));
  EXPECT_EQ(rig.copy.text(), "AB");
}

TEST(PageText, InGraphicsModeOnlyTheDisplayDrawsTheReport) {
  PageRig rig;
  start_scene(rig.show->s, rig.show->services);
  rig.copy = StringTextOut();
  const std::int64_t before = rig.show->presenter.pictures_shown();
  EXPECT_THROW(rig.show->services.fatal_error(kOverflow), ProgramEnd);
  // The report line, the key prompt and the last line end: one picture each, all
  // of the graphics page.
  EXPECT_EQ(rig.show->presenter.pictures_shown() - before, 3);
  EXPECT_EQ(rig.screen.shown.back(), rig.show->display.page(rig.show->display.visible_page()));
  EXPECT_NE(rig.copy.text().find("Overflow in module"), std::string::npos) << rig.copy.text();
  EXPECT_NE(rig.copy.text().find(kHitAnyKey), std::string::npos) << rig.copy.text();
}

TEST(PageText, TextBeforeTheScreenIsAttachedOnlyGoesToTheCopy) {
  StringTextOut copy;
  PageText text(copy);
  text.write("early\r\n");
  EXPECT_EQ(copy.text(), "early\r\n");
}

}  // namespace
}  // namespace zeda
