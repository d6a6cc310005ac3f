// SPDX-License-Identifier: MIT
#include "picture/sharp_scale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace zeda {

namespace {

constexpr std::uint32_t kWeightOne = 256;

// `a` and `b` mixed as (a * (256 - weight) + b * weight) / 256, rounded, per
// channel of 0xRRGGBB. Red and blue share one multiply: each product stays
// within its own 16 bits.
std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = kWeightOne - weight;
  const std::uint32_t red_blue =
      ((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8;
  const std::uint32_t green = ((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight + 0x008000u) >> 8;
  return (red_blue & 0xFF00FFu) | (green & 0x00FF00u);
}

std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  return a == b ? a : blend(a, b, weight);
}

}  // namespace

ScaleRect picture_rect(int width, int height) {
  ScaleRect area{0, 0, width, height};
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    area.w = static_cast<int>((static_cast<long>(height) * 4 + 1) / 3);
  } else {
    area.h = static_cast<int>((static_cast<long>(width) * 3 + 2) / 4);
  }
  area.w = std::min(area.w, width);
  area.h = std::min(area.h, height);
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

int sharp_scale_factor(int width, int height) {
  const int across = (width + kColumns - 1) / kColumns;
  const int down = (height + kRows - 1) / kRows;
  return std::max({across, down, 1});
}

std::vector<SharpTap> sharp_axis(int source, int factor, int size) {
  std::vector<SharpTap> taps(static_cast<std::size_t>(std::max(size, 0)));
  const std::int64_t enlarged = static_cast<std::int64_t>(source) * factor;
  const std::int64_t last = enlarged - 1;
  const std::int64_t twice = 2 * static_cast<std::int64_t>(size);
  for (int i = 0; i < size; ++i) {
    // Linear sampling reads the enlarged pixels around the output pixel's centre,
    // (i + 1/2) * enlarged / size - 1/2, kept whole as a fraction over 2 * size.
    const std::int64_t position = std::max<std::int64_t>((2 * i + 1) * enlarged - size, 0);
    std::int64_t texel = position / twice;
    std::int64_t weight = ((position % twice) * kWeightOne + size) / twice;
    if (weight == kWeightOne) {
      ++texel;
      weight = 0;
    }
    const auto first = static_cast<std::uint16_t>(std::min(texel, last) / factor);
    const auto second = static_cast<std::uint16_t>(std::min(texel + 1, last) / factor);
    SharpTap& tap = taps[static_cast<std::size_t>(i)];
    tap.first = first;
    if (second != first && weight != 0) {
      tap.second = second;
      tap.weight = static_cast<std::uint16_t>(weight);
    } else {
      tap.second = first;
    }
  }
  return taps;
}

SharpTables sharp_tables(int width, int height) {
  const int factor = sharp_scale_factor(width, height);
  SharpTables tables;
  tables.width = width;
  tables.height = height;
  tables.columns = sharp_axis(kColumns, factor, width);
  tables.rows = sharp_axis(kRows, factor, height);
  tables.column_begins.resize(kColumns);
  tables.column_ends.resize(kColumns);
  tables.column_stops.resize(kColumns);
  for (int p = 0; p < kColumns; ++p) {
    const OutputSpan reading = sharp_span(tables.columns, p, p);
    tables.column_begins[static_cast<std::size_t>(p)] = reading.begin;
    tables.column_stops[static_cast<std::size_t>(p)] = reading.end;
    const auto end = std::partition_point(tables.columns.begin(), tables.columns.end(),
                                          [p](const SharpTap& tap) { return tap.second <= p; });
    tables.column_ends[static_cast<std::size_t>(p)] =
        static_cast<int>(end - tables.columns.begin());
  }
  return tables;
}

OutputSpan sharp_span(const std::vector<SharpTap>& taps, int first, int last) {
  // Both ends of the taps only grow along the axis.
  const auto begin = std::partition_point(
      taps.begin(), taps.end(), [first](const SharpTap& tap) { return tap.second < first; });
  const auto end = std::partition_point(begin, taps.end(),
                                        [last](const SharpTap& tap) { return tap.first <= last; });
  return OutputSpan{static_cast<int>(begin - taps.begin()), static_cast<int>(end - taps.begin())};
}

void sharp_scale(const Page& page, const SharpTables& tables, const ScaleRect& part,
                 std::uint32_t* area, std::size_t pitch) {
  if (part.w <= 0 || part.h <= 0) return;
  const int begin = part.x;
  const int end = part.x + part.w;
  const int to = tables.columns[static_cast<std::size_t>(end) - 1].second;
  const auto row_bytes = static_cast<std::size_t>(part.w) * sizeof(std::uint32_t);
  for (int y = part.y; y < part.y + part.h; ++y) {
    const SharpTap& row = tables.rows[static_cast<std::size_t>(y)];
    std::uint32_t* out = area + static_cast<std::size_t>(y) * pitch;
    // Rows inside one enlarged pixel repeat the row above.
    if (y > part.y && row == tables.rows[static_cast<std::size_t>(y) - 1]) {
      std::memcpy(out + begin, out + begin - pitch, row_bytes);
      continue;
    }
    const std::uint8_t* upper = &page[static_cast<std::size_t>(row.first) * kColumns];
    const std::uint8_t* lower = &page[static_cast<std::size_t>(row.second) * kColumns];
    const auto colour_at = [&](int p) {
      return mix(kPalette[upper[p] & 15u], kPalette[lower[p] & 15u], row.weight);
    };
    // Line art is mostly long runs of one colour: every output pixel that reads
    // only pixels of such a run is that colour, so runs are filled, and only the
    // pixels across a change of colour are blended one by one.
    int x = begin;
    while (x < end) {
      const SharpTap& column = tables.columns[static_cast<std::size_t>(x)];
      const std::uint32_t colour = colour_at(column.first);
      if (column.weight != 0) {
        const std::uint32_t next = colour_at(column.second);
        if (next != colour) {
          out[x] = blend(colour, next, column.weight);
          ++x;
          continue;
        }
      }
      int last = column.second;
      while (last < to && upper[last + 1] == upper[last] && lower[last + 1] == lower[last]) ++last;
      const int stop = std::min<int>(end, tables.column_ends[static_cast<std::size_t>(last)]);
      std::fill(out + x, out + stop, colour);
      x = stop;
    }
  }
}

PageChanges page_changes(const Page& before, const Page& after) {
  // Unchanged pixels between two changed ones closer than this join their spans.
  constexpr int kGap = 4;
  PageChanges changes;
  for (int y = 0; y < kRows; ++y) {
    const std::uint8_t* old_row = before.data() + static_cast<std::ptrdiff_t>(y) * kColumns;
    const std::uint8_t* new_row = after.data() + static_cast<std::ptrdiff_t>(y) * kColumns;
    int first = -1;
    int last = -1;
    // Eight pixels at a time: most of a row is the same.
    for (int x = 0; x < kColumns; x += 8) {
      std::uint64_t old_word = 0;
      std::uint64_t new_word = 0;
      std::memcpy(&old_word, old_row + x, 8);
      std::memcpy(&new_word, new_row + x, 8);
      // Only the bytes that differ are visited, lowest address first.
      std::uint64_t diff = old_word ^ new_word;
      while (diff != 0) {
        int byte = 0;
        if constexpr (std::endian::native == std::endian::little) {
          byte = std::countr_zero(diff) / 8;
          diff &= ~(std::uint64_t{0xff} << (byte * 8));
        } else {
          byte = std::countl_zero(diff) / 8;
          diff &= ~(std::uint64_t{0xff} << ((7 - byte) * 8));
        }
        const int at = x + byte;
        if (first >= 0 && at <= last + kGap) {
          last = at;
          continue;
        }
        if (first >= 0) {
          changes.spans.push_back(
              {static_cast<std::int16_t>(first), static_cast<std::int16_t>(last)});
        }
        first = last = at;
      }
    }
    if (first >= 0) {
      changes.spans.push_back({static_cast<std::int16_t>(first), static_cast<std::int16_t>(last)});
    }
    changes.starts[static_cast<std::size_t>(y) + 1] =
        static_cast<std::uint32_t>(changes.spans.size());
  }
  return changes;
}

void apply_changes(Page& kept, const Page& after, const PageChanges& changes) {
  for (std::size_t y = 0; y < kRows; ++y) {
    for (std::uint32_t i = changes.starts[y]; i < changes.starts[y + 1]; ++i) {
      const PageChanges::Span span = changes.spans[i];
      const std::size_t at = y * kColumns + static_cast<std::size_t>(span.first);
      std::memcpy(kept.data() + at, after.data() + at,
                  static_cast<std::size_t>(span.last - span.first + 1));
    }
  }
}

ScaleRect sharp_scale_changes(const Page& page, const SharpTables& tables,
                              const PageChanges& changes, std::uint32_t* area, std::size_t pitch) {
  int left = tables.width;
  int right = 0;
  int top = tables.height;
  int bottom = 0;
  const auto row_spans = [&changes](int y) {
    return std::pair{changes.spans.data() + changes.starts[static_cast<std::size_t>(y)],
                     changes.spans.data() + changes.starts[static_cast<std::size_t>(y) + 1]};
  };
  std::vector<OutputSpan> pieces;  // the output columns rescaled in the row above
  for (int y = 0; y < tables.height; ++y) {
    const SharpTap& row = tables.rows[static_cast<std::size_t>(y)];
    std::uint32_t* out = area + static_cast<std::size_t>(y) * pitch;
    if (y > 0 && row == tables.rows[static_cast<std::size_t>(y) - 1]) {
      // The same picture rows as the row above: copy what was rescaled there.
      for (const OutputSpan& piece : pieces) {
        std::memcpy(out + piece.begin, out - pitch + piece.begin,
                    static_cast<std::size_t>(piece.end - piece.begin) * sizeof(std::uint32_t));
      }
      if (!pieces.empty()) bottom = y + 1;
      continue;
    }
    // An output row reads one or two picture rows; it changes where they do. Both
    // rows' spans are taken in order of their first column, and output columns
    // that touch are rescaled together.
    pieces.clear();
    auto [upper, upper_end] = row_spans(row.first);
    auto [lower, lower_end] = row_spans(row.second);
    if (row.second == row.first) lower = lower_end;
    while (upper != upper_end || lower != lower_end) {
      const bool take_upper =
          lower == lower_end || (upper != upper_end && upper->first <= lower->first);
      const PageChanges::Span span = take_upper ? *upper++ : *lower++;
      const OutputSpan columns{tables.column_begins[static_cast<std::size_t>(span.first)],
                               tables.column_stops[static_cast<std::size_t>(span.last)]};
      if (columns.end <= columns.begin) continue;
      if (!pieces.empty() && columns.begin <= pieces.back().end) {
        pieces.back().end = std::max(pieces.back().end, columns.end);
      } else {
        pieces.push_back(columns);
      }
    }
    for (const OutputSpan& piece : pieces) {
      sharp_scale(page, tables, ScaleRect{piece.begin, y, piece.end - piece.begin, 1}, area, pitch);
      left = std::min(left, piece.begin);
      right = std::max(right, piece.end);
      top = std::min(top, y);
      bottom = y + 1;
    }
  }
  if (bottom <= top) return ScaleRect{};
  return ScaleRect{left, top, right - left, bottom - top};
}

}  // namespace zeda
