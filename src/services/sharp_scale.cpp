#include "services/sharp_scale.h"

#include <algorithm>
#include <array>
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
  SharpTables tables{
      width, height, sharp_axis(kColumns, factor, width), sharp_axis(kRows, factor, height), {}};
  tables.column_ends.resize(kColumns);
  for (int p = 0; p < kColumns; ++p) {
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
  PageChanges changes;
  for (int y = 0; y < kRows; ++y) {
    const std::uint8_t* old_row = before.data() + static_cast<std::ptrdiff_t>(y) * kColumns;
    const std::uint8_t* new_row = after.data() + static_cast<std::ptrdiff_t>(y) * kColumns;
    if (std::memcmp(old_row, new_row, kColumns) == 0) continue;
    int first = 0;
    while (old_row[first] == new_row[first]) ++first;
    int last = kColumns - 1;
    while (old_row[last] == new_row[last]) --last;
    changes.rows[static_cast<std::size_t>(y)] = {static_cast<std::int16_t>(first),
                                                 static_cast<std::int16_t>(last)};
    changes.any = true;
  }
  return changes;
}

ScaleRect sharp_scale_changes(const Page& page, const SharpTables& tables,
                              const PageChanges& changes, std::uint32_t* area, std::size_t pitch) {
  int left = tables.width;
  int right = 0;
  int top = tables.height;
  int bottom = 0;
  // Output rows that change in the same columns are scaled together, so that the
  // rows repeating the one above are copied.
  OutputSpan pending{};
  int pending_top = 0;
  const auto flush = [&](int y) {
    if (pending.end <= pending.begin) return;
    sharp_scale(page, tables,
                ScaleRect{pending.begin, pending_top, pending.end - pending.begin, y - pending_top},
                area, pitch);
    left = std::min(left, pending.begin);
    right = std::max(right, pending.end);
    top = std::min(top, pending_top);
    bottom = y;
    pending = OutputSpan{};
  };
  for (int y = 0; y < tables.height; ++y) {
    // An output row reads one or two picture rows; it changes where they do.
    const SharpTap& row = tables.rows[static_cast<std::size_t>(y)];
    const PageChanges::Columns& upper = changes.rows[row.first];
    const PageChanges::Columns& lower = changes.rows[row.second];
    const int first = std::min(upper.first, lower.first);
    const int last = std::max(upper.last, lower.last);
    const OutputSpan span = first > last ? OutputSpan{} : sharp_span(tables.columns, first, last);
    if (span.begin == pending.begin && span.end == pending.end) continue;
    flush(y);
    pending = span;
    pending_top = y;
  }
  flush(tables.height);
  if (bottom <= top) return ScaleRect{};
  return ScaleRect{left, top, right - left, bottom - top};
}

}  // namespace zeda
