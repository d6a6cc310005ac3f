// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "screens/terminal/terminal_sequences.h"

namespace zeda {

namespace {

constexpr std::uint32_t kUpperHalfBlock = 0x2580;
constexpr std::uint32_t kLowerHalfBlock = 0x2584;
constexpr std::uint32_t kFullBlock = 0x2588;
constexpr std::uint32_t kBrailleBlank = 0x2800;
using sequences::append_number;
using sequences::kSyncEnd;
using sequences::kSyncStart;
// Rows at the bottom of the terminal that scroll on their own, so that text the
// program writes while the picture is up lands there and leaves the picture in place.
using sequences::kTextRows;
using sequences::move_to;
// Skipping this many cells or fewer, when they are blank, is done by writing spaces.
constexpr int kShortGap = 3;

// The bit of the braille dot in column `i` (0, 1) and row `j` (0 to 3) of a cell.
constexpr std::array<std::array<std::uint8_t, 4>, 2> kBrailleBits = {{
    {0x01, 0x02, 0x04, 0x40},
    {0x08, 0x10, 0x20, 0x80},
}};

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
    return;
  }
  out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
  out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
}

// Half blocks keep the background black wherever they can, so that the colours
// change seldom along a row: a lit pixel over black is drawn in the foreground.
TerminalCell half_block_cell(std::uint8_t top, std::uint8_t bottom) {
  if (top == bottom) return top == 0 ? TerminalCell{} : TerminalCell{kFullBlock, top, 0};
  if (bottom == 0) return {kUpperHalfBlock, top, 0};
  if (top == 0) return {kLowerHalfBlock, bottom, 0};
  return {kUpperHalfBlock, top, bottom};
}

// Where each of `dots` dots standing for `pixels` pixels starts: dot d covers the
// pixels from entry d up to entry d + 1.
std::vector<int> dot_starts(int dots, int pixels) {
  std::vector<int> starts(static_cast<std::size_t>(dots) + 1);
  for (int dot = 0; dot <= dots; ++dot) starts[static_cast<std::size_t>(dot)] = dot * pixels / dots;
  return starts;
}

// The lit pixels of each colour that dot (dx, dy) covers, added to `lit`; whether
// any is lit.
bool count_lit(const Page& page, const std::vector<int>& x_start, const std::vector<int>& y_start,
               int dx, int dy, std::array<int, 16>& lit) {
  bool any = false;
  const auto column = static_cast<std::size_t>(dx);
  const auto row = static_cast<std::size_t>(dy);
  // More dots than pixels (rows spread to 4:3): each dot shows the pixel it starts on.
  const int end = std::max(y_start[row + 1], y_start[row] + 1);
  for (int y = y_start[row]; y < end; ++y) {
    for (int x = x_start[column]; x < x_start[column + 1]; ++x) {
      const std::uint8_t colour = page[static_cast<std::size_t>(y * kColumns + x)] & 15;
      if (colour == 0) continue;
      any = true;
      ++lit[colour];
    }
  }
  return any;
}

// The colour of most of the `lit` pixels, the higher index on a tie; 0 for none.
std::uint8_t most_lit(const std::array<int, 16>& lit) {
  std::uint8_t colour = 0;
  for (std::uint8_t c = 1; c < 16; ++c) {
    if (lit[c] > 0 && lit[c] >= lit[colour]) colour = c;
  }
  return colour;
}

// The largest dot grid within `across` x `down` dots that shows the picture at 4:3
// on the screen. Braille's dots are half a cell wide and a quarter high, half
// blocks' a cell wide and half high: either way the grid is 4:3 when its rows are
// 3 * cell width / (2 * cell height) of its columns (3/4 with cells of 1 x 2).
void fit_dots(long across, long down, CellShape cell, TerminalLayout& layout) {
  const long width = std::max(cell.width, 1);
  const long height = std::max(cell.height, 1);
  if (3 * across * width <= 2 * height * down) {
    layout.dot_columns = static_cast<int>(across);
    layout.dot_rows = static_cast<int>(std::max(1L, 3 * across * width / (2 * height)));
  } else {
    layout.dot_rows = static_cast<int>(down);
    layout.dot_columns = static_cast<int>(std::max(1L, 2 * height * down / (3 * width)));
  }
}

std::vector<TerminalCell> half_block_cells(const Page& page, const TerminalLayout& layout) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(layout.cell_columns) *
                                  static_cast<std::size_t>(layout.cell_rows));
  // Dot row d shows pixel row d * 200 / dot_rows: with more dots than pixels
  // (rows spread to 4:3), some pixel rows are shown twice, spread evenly.
  static constexpr std::array<std::uint8_t, kColumns> kBlack{};
  const auto pixel_row = [&](int dot) {
    if (dot >= layout.dot_rows) return kBlack.data();
    return &page[static_cast<std::size_t>(dot * kRows / layout.dot_rows * kColumns)];
  };
  for (int row = 0; row < layout.cell_rows; ++row) {
    const std::uint8_t* top = pixel_row(2 * row);
    const std::uint8_t* bottom = pixel_row(2 * row + 1);
    TerminalCell* cell = &cells[static_cast<std::size_t>(row * layout.cell_columns)];
    for (int column = 0; column < layout.cell_columns; ++column, ++cell) {
      *cell = half_block_cell(top[column] & 15, bottom[column] & 15);
    }
  }
  return cells;
}

std::vector<TerminalCell> braille_cells(const Page& page, const TerminalLayout& layout) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(layout.cell_columns) *
                                  static_cast<std::size_t>(layout.cell_rows));
  const std::vector<int> x_start = dot_starts(layout.dot_columns, kColumns);
  const std::vector<int> y_start = dot_starts(layout.dot_rows, kRows);
  for (int row = 0; row < layout.cell_rows; ++row) {
    for (int column = 0; column < layout.cell_columns; ++column) {
      std::array<int, 16> lit{};
      std::uint8_t bits = 0;
      for (int i = 0; i < 2 && 2 * column + i < layout.dot_columns; ++i) {
        for (int j = 0; j < 4 && 4 * row + j < layout.dot_rows; ++j) {
          if (count_lit(page, x_start, y_start, 2 * column + i, 4 * row + j, lit)) {
            bits |= kBrailleBits[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
          }
        }
      }
      if (bits == 0) continue;  // a black space, as constructed
      cells[static_cast<std::size_t>(row * layout.cell_columns + column)] =
          TerminalCell{kBrailleBlank + bits, most_lit(lit), 0};
    }
  }
  return cells;
}

std::vector<TerminalCell> scaled_half_block_cells(const Page& page, const TerminalLayout& layout) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(layout.cell_columns) *
                                  static_cast<std::size_t>(layout.cell_rows));
  const std::vector<int> x_start = dot_starts(layout.dot_columns, kColumns);
  const std::vector<int> y_start = dot_starts(layout.dot_rows, kRows);
  for (int row = 0; row < layout.cell_rows; ++row) {
    for (int column = 0; column < layout.cell_columns; ++column) {
      std::array<std::uint8_t, 2> colour{};
      for (int j = 0; j < 2 && 2 * row + j < layout.dot_rows; ++j) {
        std::array<int, 16> lit{};
        count_lit(page, x_start, y_start, column, 2 * row + j, lit);
        colour[static_cast<std::size_t>(j)] = most_lit(lit);
      }
      cells[static_cast<std::size_t>(row * layout.cell_columns + column)] =
          half_block_cell(colour[0], colour[1]);
    }
  }
  return cells;
}

void append_colour(std::string& out, ColourMode mode, bool background, std::uint8_t index) {
  if (mode == ColourMode::kTrueColour) {
    const std::uint32_t rgb = kPalette[index];
    out += background ? "48;2;" : "38;2;";
    append_number(out, static_cast<int>(rgb >> 16));
    out.push_back(';');
    append_number(out, static_cast<int>((rgb >> 8) & 0xFF));
    out.push_back(';');
    append_number(out, static_cast<int>(rgb & 0xFF));
    return;
  }
  const int ansi = ansi_colour(index);
  append_number(out, (ansi < 8 ? (background ? 40 : 30) : (background ? 92 : 82)) + ansi);
}

}  // namespace

std::uint8_t ansi_colour(std::uint8_t index) {
  static constexpr std::array<std::uint8_t, 16> kAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                         8, 12, 10, 14, 9, 13, 11, 15};
  return kAnsi[index & 15];
}

TerminalGlyphs terminal_glyphs(const char* codeset, const char* term) {
  std::string name = codeset ? codeset : "";
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  });
  name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
  if (name != "UTF8") return TerminalGlyphs::kAscii;
  const std::string_view terminal = term ? term : "";
  // The Linux console's font has the block elements but no braille.
  if (terminal == "linux" || terminal.starts_with("linux-")) return TerminalGlyphs::kBlocks;
  return TerminalGlyphs::kUnicode;
}

TerminalLayout TerminalLayout::fit(TerminalSize size, TerminalGlyphs glyphs, CellShape cell) {
  TerminalLayout layout;
  const int columns = std::max(size.columns, 0);
  const int rows = std::max(size.rows, 0);
  // A cell is about twice as tall as it is wide, so that half blocks and braille
  // dots are square: every pixel as a dot is 16:10. Where the terminal has more
  // rows, the dot rows are spread towards the 240 of 4:3.
  constexpr int kRowsAtFourToThree = kColumns * 3 / 4;
  if (columns >= kColumns && rows >= kRows / 2) {
    layout.encoding = CellEncoding::kHalfBlocks;
    layout.dot_columns = kColumns;
    layout.dot_rows = std::min(2 * rows, kRowsAtFourToThree);
    layout.cell_columns = kColumns;
    layout.cell_rows = (layout.dot_rows + 1) / 2;
  } else if (glyphs != TerminalGlyphs::kUnicode) {
    // Scale the 320 x 200 picture down, keeping its shape, to the dots there are.
    layout.encoding = CellEncoding::kScaledHalfBlocks;
    if (columns > 0 && rows > 0) fit_dots(columns, 2L * rows, cell, layout);
    layout.cell_columns = layout.dot_columns;
    layout.cell_rows = (layout.dot_rows + 1) / 2;
  } else {
    if (columns >= kColumns / 2 && rows >= kRows / 4) {
      layout.encoding = CellEncoding::kBraille;
      layout.dot_columns = kColumns;
      layout.dot_rows = std::min(4 * rows, kRowsAtFourToThree);
    } else {
      layout.encoding = CellEncoding::kScaledBraille;
      if (columns > 0 && rows > 0) fit_dots(2L * columns, 4L * rows, cell, layout);
    }
    layout.cell_columns = (layout.dot_columns + 1) / 2;
    layout.cell_rows = (layout.dot_rows + 3) / 4;
  }
  layout.left = (columns - layout.cell_columns) / 2;
  layout.top = (rows - layout.cell_rows) / 2;
  return layout;
}

std::vector<TerminalCell> picture_cells(const Page& page, const TerminalLayout& layout) {
  switch (layout.encoding) {
    case CellEncoding::kHalfBlocks:
      return half_block_cells(page, layout);
    case CellEncoding::kScaledHalfBlocks:
      return scaled_half_block_cells(page, layout);
    case CellEncoding::kBraille:
    case CellEncoding::kScaledBraille:
      break;
  }
  return braille_cells(page, layout);
}

void TerminalEncoder::reset(TerminalSize size, ColourMode mode, TerminalGlyphs glyphs,
                            CellShape cell) {
  size_ = size;
  mode_ = mode;
  glyphs_ = glyphs;
  layout_ = TerminalLayout::fit(size, glyphs, cell);
  whole_ = true;
}

void TerminalEncoder::set_colours(const TerminalCell& cell, bool need_fg, std::string& out) {
  const bool set_fg = need_fg && fg_ != cell.fg;
  const bool set_bg = bg_ != cell.bg;
  if (!set_fg && !set_bg) return;
  out += "\x1b[";
  if (set_fg) {
    append_colour(out, mode_, false, cell.fg);
    fg_ = cell.fg;
  }
  if (set_bg) {
    if (set_fg) out.push_back(';');
    append_colour(out, mode_, true, cell.bg);
    bg_ = cell.bg;
  }
  out.push_back('m');
}

bool TerminalEncoder::blank_between(std::size_t row_start, int from, int to) const {
  for (int column = from; column < to; ++column) {
    if (shown_[row_start + static_cast<std::size_t>(column)] != TerminalCell{}) return false;
  }
  return true;
}

void TerminalEncoder::append_glyph(std::uint32_t glyph, std::string& out) const {
  if (glyphs_ != TerminalGlyphs::kAscii) {
    append_utf8(out, glyph);
    return;
  }
  switch (glyph) {
    case kUpperHalfBlock:
      out.push_back('"');
      break;
    case kLowerHalfBlock:
      out.push_back(',');
      break;
    case kFullBlock:
      out.push_back('#');
      break;
    default:
      out.push_back(glyph < 0x80 ? static_cast<char>(glyph) : '#');
      break;
  }
}

void TerminalEncoder::start_whole(std::size_t cell_count, std::string& out) {
  // Clear to black, then only the cells that are not black need drawing.
  out += "\x1b[0m\x1b[";
  append_colour(out, mode_, true, 0);
  out += "m\x1b[2J";
  if (size_.rows > kTextRows) {
    out += "\x1b[";
    append_number(out, size_.rows - kTextRows + 1);
    out.push_back(';');
    append_number(out, size_.rows);
    out.push_back('r');
  }
  bg_ = 0;
  shown_.assign(cell_count, TerminalCell{});
}

void TerminalEncoder::find_changes(const std::vector<TerminalCell>& cells) {
  changed_.clear();
  colour_used_.fill(false);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == shown_[i]) continue;
    changed_.push_back(i);
    if (cells[i].glyph != ' ') colour_used_[cells[i].fg] = true;
  }
}

void TerminalEncoder::move_cursor(std::size_t index, std::string& out) {
  const int row = static_cast<int>(index) / layout_.cell_columns;
  const int column = static_cast<int>(index) % layout_.cell_columns;
  const int at_row = layout_.top + row;
  const int at_column = layout_.left + column;
  if (cursor_row_ != at_row || cursor_column_ != at_column) {
    const int gap = at_column - cursor_column_;
    if (cursor_row_ == at_row && cursor_column_ >= 0 && gap > 0 && gap <= kShortGap && bg_ == 0 &&
        blank_between(index - static_cast<std::size_t>(column), column - gap, column)) {
      // A few blank cells are shorter to write again than to move over.
      out.append(static_cast<std::size_t>(gap), ' ');
    } else if (cursor_row_ == at_row && cursor_column_ >= 0 && cursor_column_ < at_column) {
      out += "\x1b[";
      append_number(out, at_column - cursor_column_);
      out.push_back('C');
    } else {
      move_to(out, at_row, at_column);
    }
  }
  cursor_row_ = at_row;
  // After the last column the cursor waits to wrap: place it anew.
  cursor_column_ = at_column + 1 < size_.columns ? at_column + 1 : -1;
}

void TerminalEncoder::write_changes(const std::vector<TerminalCell>& cells, std::string& out) {
  // The changed cells, written one colour at a time: a colour change costs more
  // than a cursor move, and the scene's colours interleave along every row.
  cursor_row_ = cursor_column_ = -1;
  bool first_pass = true;
  for (int colour = 0; colour < 16; ++colour) {
    // Colour 15 is the last chance for a pass when only blank cells changed.
    if (!colour_used_[static_cast<std::size_t>(colour)] && !(first_pass && colour == 15)) continue;
    for (const std::size_t i : changed_) {
      const TerminalCell& cell = cells[i];
      // Blank cells need no foreground: they go with the first pass.
      if (cell.glyph == ' ' ? !first_pass : cell.fg != colour) continue;
      shown_[i] = cell;
      move_cursor(i, out);
      set_colours(cell, cell.glyph != ' ', out);
      append_glyph(cell.glyph, out);
    }
    first_pass = false;
  }
}

void TerminalEncoder::encode(const Page& page, std::string& out) {
  const std::vector<TerminalCell> cells = picture_cells(page, layout_);
  const std::size_t start = out.size();
  out += kSyncStart;
  fg_ = bg_ = -1;
  const bool whole = whole_;
  if (whole_) {
    whole_ = false;
    start_whole(cells.size(), out);
  }
  find_changes(cells);
  if (!whole && changed_.empty()) {
    out.resize(start);
    return;
  }
  write_changes(cells, out);
  out += "\x1b[0m";
  move_to(out, std::max(size_.rows - 1, 0), 0);
  out += kSyncEnd;
}

}  // namespace zeda
