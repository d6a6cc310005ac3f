// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_graphics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "screens/terminal/sixel_image.h"
#include "screens/terminal/terminal_sequences.h"

namespace zeda {

namespace {

using sequences::append_number;
using sequences::kSyncEnd;
using sequences::kSyncStart;
using sequences::kTextRows;
using sequences::move_to_shortest;

// A part of the picture small enough to hold few blends: sixel images are not split
// below it for their colours.
constexpr ScaleRect kSmallestSplit{0, 0, 96, 48};

}  // namespace

void GraphicsEncoder::reset(TerminalGraphics kind, PixelGrid grid, GraphicsLimits limits) {
  kind_ = kind;
  grid_ = grid;
  limits_ = limits;
  whole_ = true;
  area_width_ = std::max(grid.columns, 0) * std::max(grid.cell_width, 0);
  area_height_ = std::max(grid.rows - 1, 0) * std::max(grid.cell_height, 0);
  picture_ = picture_rect(area_width_, area_height_);
  if (picture_.w > 0 && picture_.h > 0) tables_ = sharp_tables(picture_.w, picture_.h);
  const std::size_t size =
      static_cast<std::size_t>(area_width_) * static_cast<std::size_t>(area_height_);
  area_.assign(size, 0);
  paint_.assign(kind == TerminalGraphics::kSixel ? size : 0, 0);
  held_.clear();
  displayed_ = -1;
  whole_bytes_ = 0;
}

namespace {

// The parts of `rects` that lie inside `box`, rows `pitch` apart: `visit(at, y, x0, x1)`
// for each row of each part, with `at` the index of its first pixel in the area, until
// a visit returns false. Rectangles may overlap: such pixels are visited more than once.
template <typename Visit>
void for_each_part(const std::vector<ScaleRect>& rects, const ScaleRect& box, std::size_t pitch,
                   Visit&& visit) {
  for (const ScaleRect& rect : rects) {
    const int rx0 = std::max(rect.x, box.x);
    const int ry0 = std::max(rect.y, box.y);
    const int rx1 = std::min(rect.x + rect.w, box.x + box.w);
    const int ry1 = std::min(rect.y + rect.h, box.y + box.h);
    if (rx1 <= rx0 || ry1 <= ry0) continue;
    for (int y = ry0; y < ry1; ++y) {
      if (!visit(static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(rx0), y, rx0,
                 rx1)) {
        return;
      }
    }
  }
}

}  // namespace

bool GraphicsEncoder::more_colours_than(const std::vector<Rect>& rects, const Rect& box,
                                        int most) const {
  // Whether the pixels painted inside `box` hold more than `most` colours. Only the
  // painted pixels are read: the others are left clear, which is no colour.
  constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> slots;
  slots.fill(kSixelClear);
  int count = 0;
  bool more = false;
  const auto pitch = static_cast<std::size_t>(area_width_);
  for_each_part(rects, box, pitch, [&](std::size_t row, int, int x0, int x1) {
    const std::uint32_t* colours = area_.data() + row;
    const std::uint8_t* paint = paint_.data() + row;
    std::uint32_t previous = kSixelClear;
    for (std::size_t x = 0; x < static_cast<std::size_t>(x1 - x0); ++x) {
      if (paint[x] == 0) continue;
      const std::uint32_t colour = colours[x];
      if (colour == previous) continue;
      previous = colour;
      std::size_t slot = (colour * 2654435761u) % kSlots;
      while (slots[slot] != kSixelClear && slots[slot] != colour) slot = (slot + 1) % kSlots;
      if (slots[slot] == colour) continue;
      slots[slot] = colour;
      if (++count > most || count >= static_cast<int>(kSlots / 2)) {
        more = true;
        return false;
      }
    }
    return true;
  });
  return more;
}

void GraphicsEncoder::write_sixel_piece(const std::vector<Rect>& rects, const Rect& piece,
                                        std::string& out) {
  const int cw = grid_.cell_width;
  const int ch = grid_.cell_height;
  const auto pitch = static_cast<std::size_t>(area_width_);
  // The part of the piece that holds pixels to paint, from the cell it begins in.
  int x0 = piece.x + piece.w;
  int y0 = piece.y + piece.h;
  int x1 = piece.x;
  int y1 = piece.y;
  for (const Rect& rect : rects) {
    const int rx0 = std::max(rect.x, piece.x);
    const int ry0 = std::max(rect.y, piece.y);
    const int rx1 = std::min(rect.x + rect.w, piece.x + piece.w);
    const int ry1 = std::min(rect.y + rect.h, piece.y + piece.h);
    if (rx1 <= rx0 || ry1 <= ry0) continue;
    x0 = std::min(x0, rx0);
    y0 = std::min(y0, ry0);
    x1 = std::max(x1, rx1);
    y1 = std::max(y1, ry1);
  }
  if (x1 <= x0 || y1 <= y0) return;
  x0 = x0 / cw * cw;
  y0 = y0 / ch * ch;
  const int width = x1 - x0;
  const int height = y1 - y0;
  const Rect box{x0, y0, width, height};
  // More colours than registers (the blends of a large part of the picture): the
  // halves, each with its own registers, so that the blends stay as they are, down
  // to a small part. With no more registers than the picture's own colours, the
  // blends take those colours in any part. The colours are counted on the area
  // itself, so that only the parts written are copied.
  const int columns = (x1 - x0 + cw - 1) / cw;
  const int rows = (y1 - y0 + ch - 1) / ch;
  const bool large = width > kSmallestSplit.w || height > kSmallestSplit.h;
  if (limits_.colour_registers > static_cast<int>(kPalette.size()) && large &&
      (columns > 1 || rows > 1) && more_colours_than(rects, box, limits_.colour_registers)) {
    if (columns >= rows) {
      const int middle = x0 + columns / 2 * cw;
      write_sixel_piece(rects, Rect{x0, y0, middle - x0, y1 - y0}, out);
      write_sixel_piece(rects, Rect{middle, y0, x1 - middle, y1 - y0}, out);
    } else {
      const int middle = y0 + rows / 2 * ch;
      write_sixel_piece(rects, Rect{x0, y0, x1 - x0, middle - y0}, out);
      write_sixel_piece(rects, Rect{x0, middle, x1 - x0, y1 - middle}, out);
    }
    return;
  }
  // The image is clear but where the rectangles paint: only their parts are copied
  // in, and cleared again once written, so that the image is clear between pieces.
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (image_.size() < size) image_.resize(size, kSixelClear);
  const auto image_row = [&](int y, int rx0) {
    return image_.data() + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(rx0 - x0);
  };
  for_each_part(rects, box, pitch, [&](std::size_t row, int y, int rx0, int rx1) {
    const std::uint32_t* colours = area_.data() + row;
    const std::uint8_t* paint = paint_.data() + row;
    std::uint32_t* to = image_row(y, rx0);
    for (std::size_t x = 0; x < static_cast<std::size_t>(rx1 - rx0); ++x) {
      to[x] = paint[x] != 0 ? colours[x] : kSixelClear;
    }
    return true;
  });
  move_to_shortest(out, y0 / ch, x0 / cw);
  append_sixel(image_.data(), width, height, static_cast<std::size_t>(width),
               limits_.colour_registers, sixel_scratch_, out);
  for_each_part(rects, box, pitch, [&](std::size_t, int y, int rx0, int rx1) {
    std::fill_n(image_row(y, rx0), rx1 - rx0, kSixelClear);
    return true;
  });
}

void GraphicsEncoder::changed_rects(const PageChanges& changes, std::vector<Rect>& rects) const {
  rects.clear();
  // A span below one of the same columns lengthens its rectangle.
  std::vector<std::size_t> above;
  std::vector<std::size_t> here;
  for (int y = 0; y < kRows; ++y) {
    const std::uint32_t begin = changes.starts[static_cast<std::size_t>(y)];
    const std::uint32_t end = changes.starts[static_cast<std::size_t>(y) + 1];
    here.clear();
    const OutputSpan rows = sharp_span(tables_.rows, y, y);
    for (std::uint32_t i = begin; i < end && rows.end > rows.begin; ++i) {
      const PageChanges::Span span = changes.spans[i];
      const int from = tables_.column_begins[static_cast<std::size_t>(span.first)];
      const int to = tables_.column_stops[static_cast<std::size_t>(span.last)];
      if (to <= from) continue;
      bool joined = false;
      for (const std::size_t at : above) {
        Rect& rect = rects[at];
        if (rect.x == from && rect.w == to - from && rect.y + rect.h >= rows.begin) {
          rect.h = std::max(rect.h, rows.end - rect.y);
          here.push_back(at);
          joined = true;
          break;
        }
      }
      if (!joined) {
        here.push_back(rects.size());
        rects.push_back(Rect{from, rows.begin, to - from, rows.end - rows.begin});
      }
    }
    above.swap(here);
  }
}

void GraphicsEncoder::encode(const Page& page, std::string& out) {
  if (picture_.w <= 0 || picture_.h <= 0) return;
  const std::size_t start = out.size();
  out += kSyncStart;
  std::uint32_t* picture_area = area_.data() + static_cast<std::size_t>(picture_.y) * area_width_ +
                                static_cast<std::size_t>(picture_.x);
  const auto pitch = static_cast<std::size_t>(area_width_);
  const int cw = grid_.cell_width;
  const int ch = grid_.cell_height;
  const bool first = whole_;
  if (whole_) {
    whole_ = false;
    // Clear to black, with the rows where text scrolls as the text cells have them.
    out += "\x1b[0m\x1b[40m\x1b[2J";
    if (kind_ == TerminalGraphics::kKitty) release(out);
    if (grid_.rows > kTextRows) {
      out += "\x1b[";
      append_number(out, grid_.rows - kTextRows + 1);
      out.push_back(';');
      append_number(out, grid_.rows);
      out.push_back('r');
    }
    std::fill(area_.begin(), area_.end(), 0);
    sharp_scale(page, tables_, ScaleRect{0, 0, picture_.w, picture_.h}, picture_area, pitch);
    shown_ = page;
    if (kind_ == TerminalGraphics::kKitty) {
      write_kitty(page, out);
    } else {
      // Every cell the picture touches.
      const int left = picture_.x / cw * cw;
      const int top = picture_.y / ch * ch;
      const int right = (picture_.x + picture_.w + cw - 1) / cw * cw;
      const int bottom = (picture_.y + picture_.h + ch - 1) / ch * ch;
      rects_.assign(1, Rect{left, top, right - left, bottom - top});
      write_sixel_changes(rects_, false, out);
    }
  } else {
    const PageChanges changes = page_changes(shown_, page);
    if (!changes.any()) {
      out.resize(start);
      return;
    }
    if (kind_ == TerminalGraphics::kKitty) {
      sharp_scale_changes(page, tables_, changes, picture_area, pitch);
      apply_changes(shown_, page, changes);
      write_kitty(page, out);
    } else {
      // The pixels that read a changed pixel, as they were: of those, only the ones
      // that change are painted.
      changed_rects(changes, rects_);
      before_.clear();
      for (Rect& rect : rects_) {
        rect.x += picture_.x;
        rect.y += picture_.y;
        for (int y = rect.y; y < rect.y + rect.h; ++y) {
          const auto row = area_.begin() + static_cast<std::ptrdiff_t>(y * pitch + rect.x);
          before_.insert(before_.end(), row, row + rect.w);
        }
      }
      sharp_scale_changes(page, tables_, changes, picture_area, pitch);
      apply_changes(shown_, page, changes);
      write_sixel_changes(rects_, true, out);
    }
  }
  // kitty's later pictures set no attributes.
  if (kind_ == TerminalGraphics::kSixel || first) out += "\x1b[0m";
  move_to_shortest(out, std::max(grid_.rows - 1, 0), 0);
  out += kSyncEnd;
}

void GraphicsEncoder::write_sixel_changes(const std::vector<Rect>& rects, bool changed_only,
                                          std::string& out) {
  if (rects.empty()) return;
  const int cw = grid_.cell_width;
  const int ch = grid_.cell_height;
  const auto pitch = static_cast<std::size_t>(area_width_);
  int left = area_width_;
  int top = area_height_;
  int right = 0;
  int bottom = 0;
  for (const Rect& rect : rects) {
    left = std::min(left, rect.x);
    top = std::min(top, rect.y);
    right = std::max(right, rect.x + rect.w);
    bottom = std::max(bottom, rect.y + rect.h);
  }
  // `before_` holds the rectangles' pixels as they were, one after another.
  std::size_t at = 0;
  for (const Rect& rect : rects) {
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
      const std::size_t row =
          static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(rect.x);
      std::uint8_t* paint = paint_.data() + row;
      const std::uint32_t* now = area_.data() + row;
      const auto w = static_cast<std::size_t>(rect.w);
      if (changed_only) {
        // Without a branch a pixel, so that the rows are compared many at a time.
        const std::uint32_t* was = before_.data() + at;
        for (std::size_t x = 0; x < w; ++x) {
          paint[x] = static_cast<std::uint8_t>(paint[x] | (was[x] != now[x] ? 1 : 0));
        }
      } else {
        std::fill_n(paint, w, 1);
      }
      at += w;
    }
  }
  // Images begin at a cell, where the cursor puts them; they are as large as the
  // terminal takes, so that their number is the fewest.
  left = left / cw * cw;
  top = top / ch * ch;
  const int step_x = std::max(1, limits_.max_width / cw) * cw;
  const int step_y = std::max(1, limits_.max_height / ch) * ch;
  for (int piece_y = top; piece_y < bottom; piece_y += step_y) {
    for (int piece_x = left; piece_x < right; piece_x += step_x) {
      write_sixel_piece(rects,
                        Rect{piece_x, piece_y, std::min(right, piece_x + step_x) - piece_x,
                             std::min(bottom, piece_y + step_y) - piece_y},
                        out);
    }
  }
  for (const Rect& rect : rects) {
    for (int y = rect.y; y < rect.y + rect.h; ++y) {
      std::fill_n(paint_.begin() + static_cast<std::ptrdiff_t>(y * pitch + rect.x), rect.w, 0);
    }
  }
}

}  // namespace zeda
