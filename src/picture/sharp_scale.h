// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/page.h"

namespace zeda {

// Sharp scaling of the 320 x 200 picture to a `width` x `height` area: every
// pixel is first enlarged nearest-neighbour to a whole block of the smallest
// multiple of 320 x 200 that covers the area, which is then brought down to the
// area linearly. Both steps are separable, so each output column (and row) reads
// at most two neighbouring source columns (rows) with fixed weights, worked out
// once per size.

// The whole multiple of 320 x 200 the picture is first enlarged to: the smallest
// that is at least `width` x `height`.
int sharp_scale_factor(int width, int height);

// One output column or row: `second` weighs `weight` / 256, `first` the rest.
// Either `second` is `first` + 1 and `weight` lies in 1..255, or `second` is
// `first` and `weight` is 0 (the output lies inside one enlarged pixel).
struct SharpTap {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::uint16_t weight = 0;
  bool operator==(const SharpTap&) const = default;
};

// The taps of one axis: `source` pixels enlarged `factor` times, then sampled
// linearly at the centres of `size` output pixels (size <= source * factor).
std::vector<SharpTap> sharp_axis(int source, int factor, int size);

struct SharpTables {
  int width = 0;
  int height = 0;
  std::vector<SharpTap> columns;  // one per output column
  std::vector<SharpTap> rows;     // one per output row
  // For each picture column: the first output column that reads it, the first
  // that reads a later one, and the first past those that read it.
  std::vector<int> column_begins;
  std::vector<int> column_ends;
  std::vector<int> column_stops;
};

SharpTables sharp_tables(int width, int height);

// The output pixels [begin, end) of an axis that read any of the source pixels
// first..last (inclusive).
struct OutputSpan {
  int begin = 0;
  int end = 0;
};
OutputSpan sharp_span(const std::vector<SharpTap>& taps, int first, int last);

// A part of the area, in output pixels.
struct ScaleRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  friend bool operator==(const ScaleRect&, const ScaleRect&) = default;
};

// The 4:3 part of a `width` x `height` area that the picture fills, centred.
ScaleRect picture_rect(int width, int height);

// Writes the part `part` of `page`, scaled sharply with `tables`, as 0xRRGGBB
// pixels at `area` (the area's top-left pixel); rows are `pitch` pixels apart.
void sharp_scale(const Page& page, const SharpTables& tables, const ScaleRect& part,
                 std::uint32_t* area, std::size_t pitch);

// The pixels that differ between two pictures, as spans of columns in each row
// (pixels that did not change may lie inside a span, but only a few together).
struct PageChanges {
  struct Span {
    std::int16_t first = 0;
    std::int16_t last = 0;
  };
  // Row y's spans, left to right, are spans[starts[y]] up to spans[starts[y + 1]].
  std::vector<Span> spans;
  std::array<std::uint32_t, kRows + 1> starts{};
  bool any() const { return !spans.empty(); }
};

PageChanges page_changes(const Page& before, const Page& after);

// Makes `kept` the picture `after` by copying only the spans of `changes`, the
// changes from `kept` to `after`.
void apply_changes(Page& kept, const Page& after, const PageChanges& changes);

// Rescales only the output pixels of `page` that read a pixel in `changes`, into
// an area that already holds the scaled picture the changes were made from.
// Returns the part of the area that was rewritten (empty when nothing changed).
ScaleRect sharp_scale_changes(const Page& page, const SharpTables& tables,
                              const PageChanges& changes, std::uint32_t* area, std::size_t pitch);

}  // namespace zeda
