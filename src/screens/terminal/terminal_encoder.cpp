#include "screens/terminal/terminal_encoder.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zeda {

namespace {

constexpr std::uint32_t kUpperHalfBlock = 0x2580;
constexpr std::uint32_t kLowerHalfBlock = 0x2584;
constexpr std::uint32_t kFullBlock = 0x2588;
constexpr std::uint32_t kBrailleBlank = 0x2800;
constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// Rows at the bottom of the terminal that scroll on their own, so that text the
// program writes while the picture is up lands there and leaves the picture in place.
constexpr int kTextRows = 3;
// Skipping this many cells or fewer, when they are blank, is done by writing spaces.
constexpr int kShortGap = 3;

// The bit of the braille dot in column `i` (0, 1) and row `j` (0 to 3) of a cell.
constexpr std::array<std::array<std::uint8_t, 4>, 2> kBrailleBits = {{
    {0x01, 0x02, 0x04, 0x40},
    {0x08, 0x10, 0x20, 0x80},
}};

void append_number(std::string& out, int value) {
  char buffer[12];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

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

// The first pixel of dot `dot` when `dots` dots stand for `pixels` pixels.
int dot_start(int dot, int dots, int pixels) { return dot * pixels / dots; }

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

void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out.push_back(';');
  append_number(out, column + 1);
  out.push_back('H');
}

}  // namespace

std::uint8_t ansi_colour(std::uint8_t index) {
  static constexpr std::array<std::uint8_t, 16> kAnsi = {0, 4,  2,  6,  1, 5,  3,  7,
                                                         8, 12, 10, 14, 9, 13, 11, 15};
  return kAnsi[index & 15];
}

TerminalLayout TerminalLayout::fit(TerminalSize size) {
  TerminalLayout layout;
  const int columns = std::max(size.columns, 0);
  const int rows = std::max(size.rows, 0);
  if (columns >= kColumns && rows >= kRows / 2) {
    layout.encoding = CellEncoding::kHalfBlocks;
    layout.cell_columns = kColumns;
    layout.cell_rows = kRows / 2;
  } else {
    if (columns >= kColumns / 2 && rows >= kRows / 4) {
      layout.encoding = CellEncoding::kBraille;
      layout.dot_columns = kColumns;
      layout.dot_rows = kRows;
    } else if (columns > 0 && rows > 0) {
      // Scale the 320 x 200 picture down, keeping its shape, to the dots there are.
      layout.encoding = CellEncoding::kScaledBraille;
      const long dots_across = 2L * columns;
      const long dots_down = 4L * rows;
      if (dots_across * kRows <= dots_down * kColumns) {
        layout.dot_columns = static_cast<int>(dots_across);
        layout.dot_rows = static_cast<int>(std::max(1L, dots_across * kRows / kColumns));
      } else {
        layout.dot_rows = static_cast<int>(dots_down);
        layout.dot_columns = static_cast<int>(std::max(1L, dots_down * kColumns / kRows));
      }
    }
    layout.cell_columns = (layout.dot_columns + 1) / 2;
    layout.cell_rows = (layout.dot_rows + 3) / 4;
  }
  layout.left = (columns - layout.cell_columns) / 2;
  layout.top = (rows - layout.cell_rows) / 2;
  return layout;
}

std::vector<TerminalCell> picture_cells(const Page& page, const TerminalLayout& layout) {
  std::vector<TerminalCell> cells(static_cast<std::size_t>(layout.cell_columns) *
                                  static_cast<std::size_t>(layout.cell_rows));
  if (layout.encoding == CellEncoding::kHalfBlocks) {
    for (int row = 0; row < layout.cell_rows; ++row) {
      const std::uint8_t* top = &page[static_cast<std::size_t>(2 * row * kColumns)];
      const std::uint8_t* bottom = top + kColumns;
      TerminalCell* cell = &cells[static_cast<std::size_t>(row * layout.cell_columns)];
      for (int column = 0; column < layout.cell_columns; ++column, ++cell) {
        const std::uint8_t t = top[column] & 15;
        const std::uint8_t b = bottom[column] & 15;
        *cell = half_block_cell(t, b);
      }
    }
    return cells;
  }

  // Braille: the pixel range of every dot column and row, found once.
  std::vector<int> x_start(static_cast<std::size_t>(layout.dot_columns) + 1);
  std::vector<int> y_start(static_cast<std::size_t>(layout.dot_rows) + 1);
  for (int dot = 0; dot <= layout.dot_columns; ++dot) {
    x_start[static_cast<std::size_t>(dot)] = dot_start(dot, layout.dot_columns, kColumns);
  }
  for (int dot = 0; dot <= layout.dot_rows; ++dot) {
    y_start[static_cast<std::size_t>(dot)] = dot_start(dot, layout.dot_rows, kRows);
  }
  for (int row = 0; row < layout.cell_rows; ++row) {
    for (int column = 0; column < layout.cell_columns; ++column) {
      std::array<int, 16> lit_pixels{};
      std::uint8_t bits = 0;
      for (int i = 0; i < 2; ++i) {
        const int dx = 2 * column + i;
        if (dx >= layout.dot_columns) break;
        for (int j = 0; j < 4; ++j) {
          const int dy = 4 * row + j;
          if (dy >= layout.dot_rows) break;
          bool lit = false;
          for (int y = y_start[static_cast<std::size_t>(dy)];
               y < y_start[static_cast<std::size_t>(dy) + 1]; ++y) {
            for (int x = x_start[static_cast<std::size_t>(dx)];
                 x < x_start[static_cast<std::size_t>(dx) + 1]; ++x) {
              const std::uint8_t colour = page[static_cast<std::size_t>(y * kColumns + x)] & 15;
              if (colour == 0) continue;
              lit = true;
              ++lit_pixels[colour];
            }
          }
          if (lit) bits |= kBrailleBits[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
        }
      }
      if (bits == 0) continue;  // a black space, as constructed
      std::uint8_t colour = 1;
      for (std::uint8_t c = 2; c < 16; ++c) {
        if (lit_pixels[c] >= lit_pixels[colour]) colour = c;
      }
      cells[static_cast<std::size_t>(row * layout.cell_columns + column)] =
          TerminalCell{kBrailleBlank + bits, colour, 0};
    }
  }
  return cells;
}

void TerminalEncoder::reset(TerminalSize size, ColourMode mode) {
  size_ = size;
  mode_ = mode;
  layout_ = TerminalLayout::fit(size);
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

void TerminalEncoder::encode(const Page& page, std::string& out) {
  const std::vector<TerminalCell> cells = picture_cells(page, layout_);
  const std::size_t start = out.size();
  out += kSyncStart;
  fg_ = bg_ = -1;
  bool changed = false;
  if (whole_) {
    // Clear to black, then only the cells that are not black need drawing.
    whole_ = false;
    changed = true;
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
    shown_.assign(cells.size(), TerminalCell{});
  }

  // The changed cells, written one colour at a time: a colour change costs more
  // than a cursor move, and the scene's colours interleave along every row.
  changed_.clear();
  std::array<bool, 16> colour_used{};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == shown_[i]) continue;
    changed_.push_back(i);
    if (cells[i].glyph != ' ') colour_used[cells[i].fg] = true;
  }
  changed = changed || !changed_.empty();
  int cursor_row = -1;
  int cursor_column = -1;
  bool first_pass = true;
  for (int colour = 0; colour < 16; ++colour) {
    // Colour 15 is the last chance for a pass when only blank cells changed.
    if (!colour_used[static_cast<std::size_t>(colour)] && !(first_pass && colour == 15)) continue;
    for (const std::size_t i : changed_) {
      const TerminalCell& cell = cells[i];
      // Blank cells need no foreground: they go with the first pass.
      if (cell.glyph == ' ' ? !first_pass : cell.fg != colour) continue;
      shown_[i] = cell;
      const int row = static_cast<int>(i) / layout_.cell_columns;
      const int column = static_cast<int>(i) % layout_.cell_columns;
      const std::size_t first = i - static_cast<std::size_t>(column);
      const int at_row = layout_.top + row;
      const int at_column = layout_.left + column;
      if (cursor_row != at_row || cursor_column != at_column) {
        const int gap = at_column - cursor_column;
        if (cursor_row == at_row && cursor_column >= 0 && gap > 0 && gap <= kShortGap && bg_ == 0 &&
            blank_between(first, column - gap, column)) {
          // A few blank cells are shorter to write again than to move over.
          out.append(static_cast<std::size_t>(gap), ' ');
        } else if (cursor_row == at_row && cursor_column >= 0 && cursor_column < at_column) {
          out += "\x1b[";
          append_number(out, at_column - cursor_column);
          out.push_back('C');
        } else {
          move_to(out, at_row, at_column);
        }
      }
      set_colours(cell, cell.glyph != ' ', out);
      append_utf8(out, cell.glyph);
      cursor_row = at_row;
      // After the last column the cursor waits to wrap: place it anew.
      cursor_column = at_column + 1 < size_.columns ? at_column + 1 : -1;
    }
    first_pass = false;
  }
  if (!changed) {
    out.resize(start);
    return;
  }
  out += "\x1b[0m";
  move_to(out, std::max(size_.rows - 1, 0), 0);
  out += kSyncEnd;
}

}  // namespace zeda
