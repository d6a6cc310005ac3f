// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture/sharp_scale.h"

namespace zeda {

// One line of the window's help: the keys, and what they do; a line without keys
// is the note under the keys.
struct HelpLine {
  std::string keys;
  std::string does;
};

// What the window's keys can do in this build.
struct WindowKeys {
  bool screenshots = true;
  std::string recording_extension = "mp4";  // "": no recordings by key
};

// The keys of the window, as F1 lists them over the picture, then the note on
// playback's keys.
std::vector<HelpLine> help_lines(const WindowKeys& keys);

// Where the help goes in a `width` x `height` picture area: a box centred on the
// picture, inside it, and the whole number of window pixels each pixel of the
// 8 x 8 font takes (the largest that keeps the box within nine tenths of the area).
struct HelpLayout {
  ScaleRect box;
  int scale = 1;
};
HelpLayout help_layout(int width, int height, std::span<const HelpLine> lines);

// Draws the help `lines` over the scaled picture at `area` (0xRRGGBB pixels, rows
// `pitch` pixels apart, `width` x `height`): the picture inside the box darkened
// to a quarter, a frame, and the text in the program's own font. Only the box's
// pixels are written.
void draw_help(std::uint32_t* area, std::size_t pitch, int width, int height,
               const HelpLayout& layout, std::span<const HelpLine> lines);

// Where the pause mark goes in a `width` x `height` picture area: a square of five
// units in its top right corner, two units from the edges, a unit being an
// eightieth of the height (2 pixels at least).
ScaleRect pause_mark_box(int width, int height);

// Draws the pause mark into `box` of the scaled picture at `area` (as draw_help):
// the picture darkened to a quarter, and two white bars of one unit by three, one
// unit from the top and the sides, one unit apart. Only the box's pixels are
// written.
void draw_pause_mark(std::uint32_t* area, std::size_t pitch, const ScaleRect& box);

}  // namespace zeda
