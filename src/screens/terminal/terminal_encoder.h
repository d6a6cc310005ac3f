// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/page.h"

namespace zeda {

// The size of a text terminal in character cells.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

enum class ColourMode { kAnsi16, kTrueColour };

// The characters a terminal can show for the picture.
enum class TerminalGlyphs {
  kUnicode,  // UTF-8 with braille and the block elements
  kBlocks,   // UTF-8, but a font of the block elements and no braille (the Linux console)
  kAscii,    // a character set that is not UTF-8: plain ASCII only
};

// The glyphs a terminal shows: by the locale's character set (nl_langinfo's CODESET
// name; may be null) and by TERM (may be null).
TerminalGlyphs terminal_glyphs(const char* codeset, const char* term);

// How a picture is laid out on the terminal: the finest encoding that fits.
enum class CellEncoding {
  kHalfBlocks,        // 1 x 2 pixels a cell, exact colours: 320 x 100 cells, up to
                      // 320 x 120 with rows spread to 4:3 where the terminal has them
  kBraille,           // 2 x 4 pixels a cell, one dot each: 160 x 50 cells, up to 160 x 60
  kScaledBraille,     // smaller: each dot stands for the pixels it covers
  kScaledHalfBlocks,  // smaller, without braille: 1 x 2 dots a cell, each in the
                      // colour of most of the lit pixels it covers
};

// A character cell's shape: its width and height in pixels, as the terminal says,
// or 1 x 2 (the common cell) where it says nothing.
struct CellShape {
  int width = 1;
  int height = 2;
};

struct TerminalLayout {
  CellEncoding encoding = CellEncoding::kHalfBlocks;
  int dot_columns = 0;  // dots across and down the picture (half blocks: a dot a half)
  int dot_rows = 0;
  int cell_columns = 0;  // the picture's size in cells
  int cell_rows = 0;
  int left = 0;  // the picture's first cell, 0-based, centred on the terminal
  int top = 0;

  // The layout for a terminal of `size` cells of `cell`'s shape. The exact layouts
  // assume cells of 1 x 2; a layout scaled to fit is 4:3 on the screen, from the
  // cell's shape.
  static TerminalLayout fit(TerminalSize size, TerminalGlyphs glyphs = TerminalGlyphs::kUnicode,
                            CellShape cell = {});
};

// One character cell: a glyph (a code point: space, a block U+2580, U+2584 or
// U+2588, or braille U+2800 to U+28FF)
// with foreground and background colour indices.
struct TerminalCell {
  std::uint32_t glyph = ' ';
  std::uint8_t fg = 0;
  std::uint8_t bg = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// The cells of `page` in `layout`, row by row. Half blocks: the upper half block
// with the top pixel as foreground and the bottom one as background (a space when
// both match). Braille: a dot is lit when any pixel it covers is not black, and
// the cell takes the colour of most of its lit pixels (the higher index on a tie).
// Scaled half blocks: each dot is lit in the colour of most of the lit pixels it
// covers, and the two dots of a cell are drawn as half blocks are.
std::vector<TerminalCell> picture_cells(const Page& page, const TerminalLayout& layout);

// The ANSI colour (0 to 15) that shows RGBI colour `index`.
std::uint8_t ansi_colour(std::uint8_t index);

// Turns pictures into the bytes that draw them on a terminal, remembering what the
// terminal shows so that each picture rewrites only the cells that changed. The
// bytes of a picture are wrapped in synchronized output, so that the terminal
// shows it at once, and end with the cursor on the bottom row in plain colours, so
// that text written meanwhile (the fatal report) goes to the bottom rows.
class TerminalEncoder {
 public:
  // Starts over on a terminal of `size`: the next picture clears the screen and is
  // drawn whole. With ASCII, the blocks are written as '"' (upper half), ','
  // (lower half) and '#' (full).
  void reset(TerminalSize size, ColourMode mode, TerminalGlyphs glyphs = TerminalGlyphs::kUnicode,
             CellShape cell = {});
  // Appends the bytes that bring the terminal from the previous picture to `page`;
  // appends nothing when no cell changes.
  void encode(const Page& page, std::string& out);

  const TerminalLayout& layout() const { return layout_; }
  TerminalSize size() const { return size_; }

 private:
  // Clears the terminal to black and sets the rows where text scrolls.
  void start_whole(std::size_t cell_count, std::string& out);
  // Finds the cells that differ from what is shown, and the colours they use.
  void find_changes(const std::vector<TerminalCell>& cells);
  // Writes the changed cells, one colour at a time.
  void write_changes(const std::vector<TerminalCell>& cells, std::string& out);
  // Brings the cursor from where the last cell was written to cell `index`.
  void move_cursor(std::size_t index, std::string& out);
  void set_colours(const TerminalCell& cell, bool need_fg, std::string& out);
  void append_glyph(std::uint32_t glyph, std::string& out) const;
  // Whether cells `from` to `to` (excluded) of the row at `row_start` show black.
  bool blank_between(std::size_t row_start, int from, int to) const;

  TerminalSize size_;
  ColourMode mode_ = ColourMode::kAnsi16;
  TerminalGlyphs glyphs_ = TerminalGlyphs::kUnicode;
  TerminalLayout layout_;
  bool whole_ = true;
  std::vector<TerminalCell> shown_;
  std::vector<std::size_t> changed_;
  std::array<bool, 16> colour_used_{};
  int cursor_row_ = -1;     // where the next character lands while a picture is written;
  int cursor_column_ = -1;  // -1: not known
  int fg_ = -1;             // colours in force while a picture is written; -1: unknown
  int bg_ = -1;
};

}  // namespace zeda
