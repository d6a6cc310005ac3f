// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zeda {
namespace {

void set(Page& page, int x, int y, std::uint8_t colour) {
  page[static_cast<std::size_t>(y * kColumns + x)] = colour;
}

const TerminalCell& cell_at(const std::vector<TerminalCell>& cells, const TerminalLayout& layout,
                            int column, int row) {
  return cells[static_cast<std::size_t>(row * layout.cell_columns + column)];
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TerminalLayout, PicksTheFinestEncodingThatFits) {
  struct Case {
    TerminalSize size;
    CellEncoding encoding;
    int cell_columns, cell_rows, left, top;
  };
  const Case cases[] = {
      {{320, 100}, CellEncoding::kHalfBlocks, 320, 100, 0, 0},
      // More rows than 16:10 needs: spread towards 4:3 (240 dot rows).
      {{330, 110}, CellEncoding::kHalfBlocks, 320, 110, 5, 0},
      {{320, 130}, CellEncoding::kHalfBlocks, 320, 120, 0, 5},
      {{319, 200}, CellEncoding::kBraille, 160, 60, 79, 70},
      {{400, 99}, CellEncoding::kBraille, 160, 60, 120, 19},
      {{160, 55}, CellEncoding::kBraille, 160, 55, 0, 0},
      {{160, 50}, CellEncoding::kBraille, 160, 50, 0, 0},
      // Scaled to fit, 4:3 on the screen: with cells of 1 x 2 a dot is square, and
      // the dots are 4 across for 3 down (80 x 24: 128 x 96 dots).
      {{80, 24}, CellEncoding::kScaledBraille, 64, 24, 8, 0},
      {{1, 1}, CellEncoding::kScaledBraille, 1, 1, 0, 0},
      {{159, 50}, CellEncoding::kScaledBraille, 133, 50, 13, 0},
      {{200, 30}, CellEncoding::kScaledBraille, 80, 30, 60, 0},
      {{100, 30}, CellEncoding::kScaledBraille, 80, 30, 10, 0},
      {{100, 100}, CellEncoding::kScaledBraille, 100, 38, 0, 31},
  };
  for (const Case& c : cases) {
    const TerminalLayout layout = TerminalLayout::fit(c.size);
    SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows));
    EXPECT_EQ(layout.encoding, c.encoding);
    EXPECT_EQ(layout.cell_columns, c.cell_columns);
    EXPECT_EQ(layout.cell_rows, c.cell_rows);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
    EXPECT_LE(layout.left + layout.cell_columns, c.size.columns);
    EXPECT_LE(layout.top + layout.cell_rows, c.size.rows);
  }
}

// A layout scaled to fit is 4:3 on the screen by the cell the terminal reports: the
// picture's width in pixels over its height, (dots across x cell width / 2) over
// (dots down x cell height / 4) for braille, is 4:3 to within a dot. The exact
// layouts stay as they are whatever the cell.
TEST(TerminalLayout, AScaledLayoutIsFourToThreeOnTheScreen) {
  struct Case {
    TerminalSize size;
    CellShape cell;
    TerminalGlyphs glyphs;
    CellEncoding encoding;
    int dot_columns, dot_rows, left, top;
  };
  const Case cases[] = {
      // A plain xterm of 100 x 30 cells of 6 x 13: 173 x 120 dots, 519 x 390 pixels.
      {{100, 30}, {6, 13}, TerminalGlyphs::kUnicode, CellEncoding::kScaledBraille, 173, 120, 6, 0},
      // Cells of 1 x 2 reported: as when none is.
      {{100, 30},
       {10, 20},
       TerminalGlyphs::kUnicode,
       CellEncoding::kScaledBraille,
       160,
       120,
       10,
       0},
      // Square cells (8 x 8): fewer dots across, 133 x 200 dots, 532 x 400 pixels.
      {{150, 50}, {8, 8}, TerminalGlyphs::kUnicode, CellEncoding::kScaledBraille, 133, 200, 41, 0},
      // Tall cells (5 x 16): every column, rows to spare, 200 x 148 pixels.
      {{40, 40}, {5, 16}, TerminalGlyphs::kUnicode, CellEncoding::kScaledBraille, 80, 37, 0, 15},
      // Half blocks on the Linux console of 80 x 25 cells of 8 x 16: 66 x 50 dots, 528 x 400.
      {{80, 25}, {8, 16}, TerminalGlyphs::kBlocks, CellEncoding::kScaledHalfBlocks, 66, 50, 7, 0},
      // The exact layouts keep their bytes, whatever the cell.
      {{160, 50}, {6, 13}, TerminalGlyphs::kUnicode, CellEncoding::kBraille, 320, 200, 0, 0},
      {{320, 100}, {8, 8}, TerminalGlyphs::kUnicode, CellEncoding::kHalfBlocks, 320, 200, 0, 0},
  };
  for (const Case& c : cases) {
    const TerminalLayout layout = TerminalLayout::fit(c.size, c.glyphs, c.cell);
    SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows) +
                 " cells of " + std::to_string(c.cell.width) + " x " +
                 std::to_string(c.cell.height));
    EXPECT_EQ(layout.encoding, c.encoding);
    EXPECT_EQ(layout.dot_columns, c.dot_columns);
    EXPECT_EQ(layout.dot_rows, c.dot_rows);
    EXPECT_EQ(layout.left, c.left);
    EXPECT_EQ(layout.top, c.top);
  }
}

TEST(TerminalCells, RowsSpreadToFourToThreeShowEveryRowOnceOrTwice) {
  struct Case {
    TerminalSize size;
    int dot_rows;
  };
  // Half blocks at 320 x 120 cells (240 dot rows) and braille at 160 x 60, and
  // part of the way there.
  const Case cases[] = {{{320, 120}, 240}, {{320, 105}, 210}, {{160, 60}, 240}, {{160, 52}, 208}};
  for (const Case& c : cases) {
    const TerminalLayout layout = TerminalLayout::fit(c.size);
    ASSERT_EQ(layout.dot_rows, c.dot_rows) << c.size.columns << " x " << c.size.rows;
    const bool braille = layout.encoding == CellEncoding::kBraille;
    // Each pixel row lit alone: the dot rows that show it, by the cells' glyphs.
    int twice = 0;
    for (int y = 0; y < kRows; ++y) {
      Page page{};
      set(page, 0, y, 9);
      const std::vector<TerminalCell> cells = picture_cells(page, layout);
      int shown = 0;
      for (int row = 0; row < layout.cell_rows; ++row) {
        const TerminalCell cell = cell_at(cells, layout, 0, row);
        if (braille) {
          for (const int bit : {0x01, 0x02, 0x04, 0x40})
            shown += (cell.glyph - 0x2800u) & bit ? 1 : 0;
        } else {
          shown += cell.glyph == 0x2588 ? 2 : (cell.glyph == 0x2580 || cell.glyph == 0x2584);
        }
      }
      EXPECT_GE(shown, 1) << "row " << y;
      EXPECT_LE(shown, 2) << "row " << y;
      twice += shown == 2;
    }
    EXPECT_EQ(twice, c.dot_rows - kRows);
  }
  // 240 rows: every fifth pixel row twice, evenly: rows 0, 5, 10, ...
  const TerminalLayout layout = TerminalLayout::fit({320, 120});
  Page page{};
  set(page, 7, 0, 12);
  set(page, 7, 1, 9);
  const std::vector<TerminalCell> cells = picture_cells(page, layout);
  EXPECT_EQ(cell_at(cells, layout, 7, 0), (TerminalCell{0x2588, 12, 0}));
  EXPECT_EQ(cell_at(cells, layout, 7, 1), (TerminalCell{0x2580, 9, 0}));
}

TEST(TerminalCells, ALoneDotInEachBraillePosition) {
  const TerminalLayout layout = TerminalLayout::fit({160, 50});
  ASSERT_EQ(layout.encoding, CellEncoding::kBraille);
  // Dot (column, row) of a cell -> the bit of U+2800 + bits.
  const int bits[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 4; ++j) {
      Page page{};
      set(page, 2 * 7 + i, 4 * 3 + j, 12);  // in cell (7, 3)
      const std::vector<TerminalCell> cells = picture_cells(page, layout);
      EXPECT_EQ(cell_at(cells, layout, 7, 3), (TerminalCell{0x2800u + bits[i][j], 12, 0}))
          << "dot " << i << "," << j;
      std::size_t lit = 0;
      for (const TerminalCell& cell : cells) lit += cell.glyph != ' ';
      EXPECT_EQ(lit, 1u);
    }
  }
}

TEST(TerminalCells, TwoColoursInOneCell) {
  // Half blocks: the top pixel is the foreground, the bottom one the background.
  const TerminalLayout halves = TerminalLayout::fit({320, 100});
  Page page{};
  set(page, 10, 40, 9);
  set(page, 10, 41, 12);
  set(page, 11, 40, 14);
  set(page, 11, 41, 14);
  set(page, 12, 41, 9);
  std::vector<TerminalCell> cells = picture_cells(page, halves);
  EXPECT_EQ(cell_at(cells, halves, 10, 20), (TerminalCell{0x2580, 9, 12}));
  EXPECT_EQ(cell_at(cells, halves, 11, 20), (TerminalCell{0x2588, 14, 0}));
  EXPECT_EQ(cell_at(cells, halves, 12, 20), (TerminalCell{0x2584, 9, 0}));
  EXPECT_EQ(cell_at(cells, halves, 13, 20), (TerminalCell{' ', 0, 0}));

  // Braille: the cell takes the colour of most of its lit pixels.
  const TerminalLayout braille = TerminalLayout::fit({160, 50});
  page = Page{};
  set(page, 0, 0, 9);
  set(page, 1, 1, 12);
  set(page, 0, 2, 12);
  cells = picture_cells(page, braille);
  EXPECT_EQ(cell_at(cells, braille, 0, 0), (TerminalCell{0x2800 + 0x01 + 0x10 + 0x04, 12, 0}));
  set(page, 1, 3, 9);
  set(page, 0, 3, 9);
  cells = picture_cells(page, braille);
  EXPECT_EQ(cell_at(cells, braille, 0, 0).fg, 9);
}

TEST(TerminalCells, AScaledPictureKeepsEveryDot) {
  for (const TerminalSize size :
       {TerminalSize{80, 24}, TerminalSize{100, 40}, TerminalSize{7, 3}}) {
    const TerminalLayout layout = TerminalLayout::fit(size);
    ASSERT_EQ(layout.encoding, CellEncoding::kScaledBraille);
    // Single pixels spread over the page, each alone in its dot's area: every one
    // must light its dot, whatever the scale.
    Page page{};
    int lit_pixels = 0;
    for (int y = 0; y < 160; y += 37) {
      for (int x = 0; x < 280; x += 53) {
        set(page, x, y, 9);
        ++lit_pixels;
      }
    }
    set(page, kColumns - 1, kRows - 1, 12);
    ++lit_pixels;
    const std::vector<TerminalCell> cells = picture_cells(page, layout);
    int lit_dots = 0;
    for (const TerminalCell& cell : cells) {
      if (cell.glyph != ' ') lit_dots += std::popcount(cell.glyph - 0x2800u);
    }
    SCOPED_TRACE(std::to_string(size.columns) + " x " + std::to_string(size.rows));
    // Far apart pixels never share a dot at these scales (a dot covers at most
    // 23 pixels across), so each lit pixel is a lit dot of its own.
    EXPECT_EQ(lit_dots, lit_pixels);
    // The last pixel lands in the picture's last dot.
    const TerminalCell& corner = cells.back();
    EXPECT_NE(corner.glyph, static_cast<std::uint32_t>(' '));
    EXPECT_EQ(corner.fg, 12);
  }
}

TEST(TerminalGlyphs, FollowTheLocalesCharacterSetAndTheConsole) {
  struct Case {
    const char* codeset;
    const char* term;
    TerminalGlyphs glyphs;
  };
  const Case cases[] = {
      {"UTF-8", "xterm-256color", TerminalGlyphs::kUnicode},
      {"utf8", "tmux-256color", TerminalGlyphs::kUnicode},
      {"UTF-8", nullptr, TerminalGlyphs::kUnicode},
      {"UTF-8", "linux", TerminalGlyphs::kBlocks},
      {"UTF-8", "linux-16color", TerminalGlyphs::kBlocks},
      {"UTF-8", "linuxish", TerminalGlyphs::kUnicode},
      {"ANSI_X3.4-1968", "xterm", TerminalGlyphs::kAscii},  // the C locale
      {"ISO-8859-1", "linux", TerminalGlyphs::kAscii},
      {"UTF-16", "xterm", TerminalGlyphs::kAscii},
      {nullptr, "xterm", TerminalGlyphs::kAscii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal_glyphs(c.codeset, c.term), c.glyphs)
        << (c.codeset ? c.codeset : "(none)") << " " << (c.term ? c.term : "(none)");
  }
}

TEST(TerminalLayout, WithoutBrailleScalesHalfBlocks) {
  struct Case {
    TerminalSize size;
    CellEncoding encoding;
    int dot_columns, dot_rows, cell_columns, cell_rows, left, top;
  };
  const Case cases[] = {
      {{320, 100}, CellEncoding::kHalfBlocks, 320, 200, 320, 100, 0, 0},
      {{319, 200}, CellEncoding::kScaledHalfBlocks, 319, 239, 319, 120, 0, 40},
      {{160, 50}, CellEncoding::kScaledHalfBlocks, 133, 100, 133, 50, 13, 0},
      {{80, 24}, CellEncoding::kScaledHalfBlocks, 64, 48, 64, 24, 8, 0},
      {{1, 1}, CellEncoding::kScaledHalfBlocks, 1, 1, 1, 1, 0, 0},
      {{0, 0}, CellEncoding::kScaledHalfBlocks, 0, 0, 0, 0, 0, 0},
  };
  for (const TerminalGlyphs glyphs : {TerminalGlyphs::kBlocks, TerminalGlyphs::kAscii}) {
    for (const Case& c : cases) {
      const TerminalLayout layout = TerminalLayout::fit(c.size, glyphs);
      SCOPED_TRACE(std::to_string(c.size.columns) + " x " + std::to_string(c.size.rows));
      EXPECT_EQ(layout.encoding, c.encoding);
      EXPECT_EQ(layout.dot_columns, c.dot_columns);
      EXPECT_EQ(layout.dot_rows, c.dot_rows);
      EXPECT_EQ(layout.cell_columns, c.cell_columns);
      EXPECT_EQ(layout.cell_rows, c.cell_rows);
      EXPECT_EQ(layout.left, c.left);
      EXPECT_EQ(layout.top, c.top);
    }
  }
}

TEST(TerminalCells, ScaledHalfBlocksKeepEveryLitPixel) {
  const TerminalLayout layout = TerminalLayout::fit({80, 24}, TerminalGlyphs::kBlocks);
  ASSERT_EQ(layout.encoding, CellEncoding::kScaledHalfBlocks);
  // 64 x 48 dots: a dot covers 5 pixels across and 4 or 5 down.
  Page page{};
  set(page, 0, 0, 9);      // alone in the top dot of cell (0, 0)
  set(page, 5, 4, 12);     // dot (0, 0) covers x 0-4, y 0-3; this is dot (1, 1): a lower half
  set(page, 319, 199, 2);  // the last dot
  // Two colours in one dot: most of its lit pixels win, black never counts.
  set(page, 46, 0, 4);  // dot 9 covers x 45 to 49
  set(page, 47, 0, 4);
  set(page, 49, 0, 14);
  const std::vector<TerminalCell> cells = picture_cells(page, layout);
  EXPECT_EQ(cell_at(cells, layout, 0, 0), (TerminalCell{0x2580, 9, 0}));
  EXPECT_EQ(cell_at(cells, layout, 1, 0), (TerminalCell{0x2584, 12, 0}));
  EXPECT_EQ(cell_at(cells, layout, 9, 0), (TerminalCell{0x2580, 4, 0}));
  EXPECT_EQ(cells.back(), (TerminalCell{0x2584, 2, 0}));
  int lit = 0;
  for (const TerminalCell& cell : cells) lit += cell.glyph != ' ';
  EXPECT_EQ(lit, 4);
}

TEST(TerminalEncoder, AsciiWritesOnlyAsciiBytes) {
  TerminalEncoder encoder;
  encoder.reset({320, 100}, ColourMode::kAnsi16, TerminalGlyphs::kAscii);
  Page page{};
  set(page, 0, 0, 9);  // upper half
  set(page, 1, 1, 9);  // lower half
  set(page, 2, 0, 9);  // both: full
  set(page, 2, 1, 9);
  set(page, 3, 0, 9);  // two colours
  set(page, 3, 1, 4);
  std::string bytes;
  encoder.encode(page, bytes);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_NE(bytes.find("\x1b[94m\",#"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\x1b[41m\""), std::string::npos) << bytes;
}

TEST(TerminalColours, AnsiMapping) {
  const std::uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (std::uint8_t i = 0; i < 16; ++i) EXPECT_EQ(ansi_colour(i), expected[i]) << int{i};

  TerminalEncoder encoder;
  encoder.reset({320, 100}, ColourMode::kAnsi16);
  Page page{};
  set(page, 0, 0, 9);   // light blue: ANSI 12, bright foreground 94
  set(page, 0, 1, 4);   // red: ANSI 1, background 41
  set(page, 5, 0, 12);  // light red: ANSI 9, a full block in foreground 91
  set(page, 5, 1, 12);
  std::string bytes;
  encoder.encode(page, bytes);
  EXPECT_NE(bytes.find("\x1b[94;41m\xe2\x96\x80"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[91;40m\xe2\x96\x88"), std::string::npos);

  TerminalEncoder truecolour;
  truecolour.reset({320, 100}, ColourMode::kTrueColour);
  bytes.clear();
  truecolour.encode(page, bytes);
  EXPECT_NE(bytes.find("\x1b[38;2;85;85;255;48;2;170;0;0m\xe2\x96\x80"), std::string::npos);
}

TEST(TerminalEncoder, RewritesOnlyTheCellsThatChanged) {
  TerminalEncoder encoder;
  // 100 rows: the pixel rows are not spread, each is half a cell.
  encoder.reset({330, 100}, ColourMode::kAnsi16);
  Page page{};
  set(page, 100, 50, 9);
  std::string first;
  encoder.encode(page, first);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u) << "synchronized output";
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos) << "the first picture clears";
  EXPECT_EQ(count(first, "\xe2\x96\x80"), 1u);
  EXPECT_NE(first.find("\x1b[26;106H"), std::string::npos) << "centred: row 0+25, column 5+100";
  EXPECT_TRUE(first.ends_with("\x1b[?2026l"));

  std::string same;
  encoder.encode(page, same);
  EXPECT_TRUE(same.empty()) << "nothing changed, nothing written";

  set(page, 200, 51, 12);
  std::string second;
  encoder.encode(page, second);
  EXPECT_EQ(second.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(count(second, "\xe2\x96"), 1u) << "only the new cell";
  EXPECT_NE(second.find("\x1b[26;206H"), std::string::npos);

  // A new size starts over: the picture is drawn whole again.
  encoder.reset({170, 60}, ColourMode::kAnsi16);
  std::string resized;
  encoder.encode(page, resized);
  EXPECT_NE(resized.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(count(resized, "\xe2\xa0") + count(resized, "\xe2\xa1"), 2u) << "two braille cells";
}

TEST(TerminalEncoder, NeverWritesPastTheLastColumnWithoutPlacingTheCursor) {
  TerminalEncoder encoder;
  encoder.reset({320, 100}, ColourMode::kAnsi16);
  Page page{};
  set(page, 319, 0, 9);
  set(page, 0, 2, 9);
  std::string bytes;
  encoder.encode(page, bytes);
  // The cell after the last column is placed by an absolute move, not by wrapping.
  EXPECT_NE(bytes.find("\x1b[2;1H"), std::string::npos);
}

}  // namespace
}  // namespace zeda
