// SPDX-License-Identifier: MIT
#include "screens/window/help_overlay.h"

#include <algorithm>
#include <cstring>

#include "pc/font8x8.h"

namespace zeda {

namespace {

constexpr const char* kHeading = "zeda: keys (F1 hides this)";
// Playback looks for a key just after each picture, as on the PC.
constexpr const char* kNote[] = {
    "In playback a key acts when it",
    "lands just after a picture:",
    "hold it, or press it again.",
};
// The keys take this many columns, the text starts after them.
constexpr int kKeyColumns = 14;
constexpr int kCell = 8;         // a character of the font, in font pixels
constexpr int kLineHeight = 10;  // a line of text, in font pixels
constexpr int kPadding = 8;      // between the frame and the text, in font pixels

constexpr std::uint32_t kFrameColour = 0xAAAAAA;
constexpr std::uint32_t kHeadingColour = 0xFFFF55;
constexpr std::uint32_t kKeyColour = 0x55FFFF;
constexpr std::uint32_t kTextColour = 0xFFFFFF;

// Gives the widest line in characters. A line with keys counts from the text column, so "skip to
// playback/end" needs 14 + 20 = 34, while a note line starts at the left edge. The width of the
// keys themselves is not measured: they have to fit in kKeyColumns.
int text_columns(std::span<const HelpLine> lines) {
  int columns = static_cast<int>(std::strlen(kHeading));
  for (const HelpLine& line : lines) {
    const int indent = line.keys.empty() ? 0 : kKeyColumns;
    columns = std::max(columns, indent + static_cast<int>(line.does.size()));
  }
  return columns;
}

// Text lines: the heading, a blank line, the lines, and a blank line before the
// note.
int text_lines(std::span<const HelpLine> lines) {
  // Only the last line is looked at, so this agrees with draw_help only while the note lines stand
  // together at the end.
  const bool note = !lines.empty() && lines.back().keys.empty();
  return 2 + static_cast<int>(lines.size()) + (note ? 1 : 0);
}

// The box at scale 1, in font pixels.
int unscaled_width(std::span<const HelpLine> lines) {
  return text_columns(lines) * kCell + 2 * kPadding;
}
int unscaled_height(std::span<const HelpLine> lines) {
  // The last line needs no gap below it, so the 2 pixels between lines are taken off once. Ten
  // lines with a note make 13 text lines: 13 * 10 + 16 - 2 = 144.
  return text_lines(lines) * kLineHeight + 2 * kPadding - (kLineHeight - kCell);
}

// Draws `text` from (`x`, `y`) in area pixels, clipped to the box.
void draw_text(std::uint32_t* area, std::size_t pitch, const ScaleRect& box, int scale, int x,
               int y, const char* text, std::uint32_t colour) {
  for (; *text != '\0'; ++text, x += kCell * scale) {
    const std::array<std::uint8_t, 8>& glyph = glyph_8x8(static_cast<unsigned char>(*text));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // The top bit of a glyph row is its leftmost pixel. Clear bits are skipped, which leaves
        // the dimmed picture visible behind the letters.
        if ((glyph[static_cast<std::size_t>(row)] & (0x80 >> column)) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          const int py = y + row * scale + dy;
          // Clipping to the box is the only bounds check on these writes, so the box itself must
          // lie inside the area.
          if (py < box.y || py >= box.y + box.h) continue;
          std::uint32_t* line = area + static_cast<std::size_t>(py) * pitch;
          for (int dx = 0; dx < scale; ++dx) {
            const int px = x + column * scale + dx;
            if (px >= box.x && px < box.x + box.w) line[px] = colour;
          }
        }
      }
    }
  }
}

}  // namespace

std::vector<HelpLine> help_lines(const WindowKeys& keys) {
  std::vector<HelpLine> lines = {
      {"Enter", "skip to playback/end"}, {"Esc", "end the playback"}, {"Left", "playback slower"},
      {"Right", "playback faster"},      {"Pause", "pause, go on"},   {"Alt+Enter", "full screen"},
  };
  if (keys.screenshots) {
    lines.push_back({"PrintScreen", "save zeda-NNNN.png"});
    lines.push_back({"Ctrl+F5", "the same"});
  }
  if (!keys.recording_extension.empty()) {
    lines.push_back({"Ctrl+Shift+F5", "record zeda-NNNN." + keys.recording_extension});
  }
  lines.push_back({"F1", "this help"});
  // Empty keys mark a line as part of the note. These must be added last: draw_help treats
  // everything after the first of them as note and no longer draws keys.
  for (const char* note : kNote) lines.push_back({"", note});
  return lines;
}

HelpLayout help_layout(int width, int height, std::span<const HelpLine> lines) {
  HelpLayout layout;
  // The scale is the largest whole number that keeps the box within nine tenths of the area. For a
  // 288 x 144 box in 640 x 480, 576 / 288 = 2 across and 432 / 144 = 3 down, so the scale is 2.
  const int across = width * 9 / 10 / unscaled_width(lines);
  const int down = height * 9 / 10 / unscaled_height(lines);
  // An area too small for scale 1 still gets scale 1; the box is then cut to the area and
  // draw_text clips what does not fit.
  layout.scale = std::max(1, std::min(across, down));
  const int box_width = std::min(width, unscaled_width(lines) * layout.scale);
  const int box_height = std::min(height, unscaled_height(lines) * layout.scale);
  layout.box = ScaleRect{(width - box_width) / 2, (height - box_height) / 2, box_width, box_height};
  return layout;
}

// `pitch` counts pixels, not bytes, from one row to the next. The background is dimmed in place,
// so drawing twice over the same picture darkens it twice.
void draw_help(std::uint32_t* area, std::size_t pitch, int width, int height,
               const HelpLayout& layout, std::span<const HelpLine> lines) {
  ScaleRect box = layout.box;
  // The area may be smaller than the one the layout was made for, so the right and bottom are cut
  // again before anything is written.
  box.w = std::min(box.w, width - box.x);
  box.h = std::min(box.h, height - box.y);
  if (box.w <= 0 || box.h <= 0) return;
  const int scale = layout.scale;
  for (int y = box.y; y < box.y + box.h; ++y) {
    std::uint32_t* line = area + static_cast<std::size_t>(y) * pitch;
    const bool edge_row = y < box.y + scale || y >= box.y + box.h - scale;
    for (int x = box.x; x < box.x + box.w; ++x) {
      const bool edge = edge_row || x < box.x + scale || x >= box.x + box.w - scale;
      // Shifting by two quarters each colour channel, and the mask removes the bits that slid in
      // from the channel above: 0xFFFFFF becomes 0x3F3F3F.
      line[x] = edge ? kFrameColour : (line[x] >> 2) & 0x3F3F3F;
    }
  }
  const int left = box.x + kPadding * scale;
  int y = box.y + kPadding * scale;
  draw_text(area, pitch, box, scale, left, y, kHeading, kHeadingColour);
  y += 2 * kLineHeight * scale;
  bool in_note = false;
  for (const HelpLine& line : lines) {
    // The blank line before the note is added once, at its first line; text_lines counts the same
    // extra line in the height.
    if (line.keys.empty() && !in_note) {
      in_note = true;
      y += kLineHeight * scale;
    }
    if (in_note) {
      draw_text(area, pitch, box, scale, left, y, line.does.c_str(), kTextColour);
    } else {
      draw_text(area, pitch, box, scale, left, y, line.keys.c_str(), kKeyColour);
      draw_text(area, pitch, box, scale, left + kKeyColumns * kCell * scale, y, line.does.c_str(),
                kTextColour);
    }
    y += kLineHeight * scale;
  }
}

// The mark is a square of five units, set two units in from the top right corner. At 640 x 480 the
// unit is 6, giving a 30 x 30 box at (598, 12). In a very small area the box shrinks, down to no
// height at all.
ScaleRect pause_mark_box(int width, int height) {
  const int unit = std::max(2, height / 80);
  const int side = 5 * unit;
  return ScaleRect{std::max(0, width - 2 * unit - side), 2 * unit, std::min(side, width),
                   std::min(side, std::max(0, height - 2 * unit))};
}

// Nothing is clipped here, so `box` must come from pause_mark_box for this same area.
void draw_pause_mark(std::uint32_t* area, std::size_t pitch, const ScaleRect& box) {
  const int unit = std::max(1, box.w / 5);
  for (int y = 0; y < box.h; ++y) {
    std::uint32_t* line = area + static_cast<std::size_t>(box.y + y) * pitch + box.x;
    const bool bar_rows = y >= unit && y < 4 * unit;
    for (int x = 0; x < box.w; ++x) {
      // Of the five units across, the second and fourth are bars and the others a dimmed margin
      // and gap. In a box 30 wide the bars cover columns 6 to 11 and 18 to 23.
      const bool bar = bar_rows && ((x >= unit && x < 2 * unit) || (x >= 3 * unit && x < 4 * unit));
      line[x] = bar ? kTextColour : (line[x] >> 2) & 0x3F3F3F;
    }
  }
}

}  // namespace zeda
