#include "pc/font8x8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "testing/show_support.h"

namespace zeda {
namespace {

using Glyph = std::array<std::uint8_t, 8>;
using testing::Rig;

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
  Glyph cell{};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t colour = page[static_cast<std::size_t>(
          ((text_row - 1) * 8 + y) * kColumns + (text_column - 1) * 8 + x)];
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

TEST(Font8x8, EveryPrintableGlyphButSpaceHasInk) {
  EXPECT_EQ(glyph_8x8(' '), kBlank);
  for (unsigned c = 33; c <= 126; ++c) {
    EXPECT_NE(glyph_8x8(static_cast<unsigned char>(c)), kBlank) << "'" << char(c) << "' is blank";
  }
}

TEST(Font8x8, OnlyTheUnderscoreLightsTheSpacingColumn) {
  // Column 7 keeps characters apart; the underscore fills it so a run of them joins.
  for (unsigned c = 32; c <= 126; ++c) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    std::uint8_t spacing = 0;
    for (const std::uint8_t bits : glyph) spacing |= bits & 0x01u;
    EXPECT_EQ(spacing != 0, c == '_') << "'" << char(c) << "'\n" << picture_of(glyph);
  }
}

TEST(Font8x8, OnlyDescendersReachTheBottomRow) {
  // Capitals, digits and small letters stand on row 6; g j p q y hang into row 7.
  const std::string_view descenders = "gjpqy";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (const char c : letters) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    const bool descends = descenders.find(c) != std::string_view::npos;
    EXPECT_EQ(glyph[7] != 0, descends) << "'" << c << "'\n" << picture_of(glyph);
    EXPECT_NE(glyph[6], 0) << "'" << c << "' does not reach the baseline\n" << picture_of(glyph);
  }
}

TEST(Font8x8, AllGlyphsAreDistinct) {
  std::set<Glyph> seen;
  for (unsigned c = 32; c <= 126; ++c) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << char(c) << "' repeats an earlier glyph\n"
                                           << picture_of(glyph);
  }
  EXPECT_EQ(seen.size(), 95u);
}

TEST(Font8x8, CharactersOutsideThePrintableRangeAreBlank) {
  for (const unsigned c : {0u, 9u, 10u, 13u, 27u, 31u, 127u, 128u, 176u, 219u, 255u}) {
    EXPECT_EQ(glyph_8x8(static_cast<unsigned char>(c)), kBlank) << "character " << c;
  }
}

TEST(Font8x8, WriteTextDrawsTheGlyphOverTheVisiblePage) {
  Rig rig;
  std::string why;
  ASSERT_TRUE(rig.display.set_screen(7, 1, 0, why)) << why;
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

TEST(Font8x8, TheReportLineWrapsAfterFortyColumns) {
  Rig rig;
  std::string why;
  ASSERT_TRUE(rig.display.set_screen(7, 1, 0, why)) << why;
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
