// SPDX-License-Identifier: MIT
#include "picture/sharp_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zeda {
namespace {

// Whether `tap` reads picture pixel `p`.
bool reads(const SharpTap& tap, int p) {
  // A tap of weight 0 has `second` equal to `first`, so the second test adds something only for
  // blended taps.
  return tap.first == p || (tap.weight > 0 && tap.second == p);
}

// The pitch equals the width, so the result is packed and the tests can index it as y * width + x.
// A full rescale like this is also the reference that partial rescaling is compared with.
std::vector<std::uint32_t> scale_all(const Page& page, const SharpTables& tables) {
  std::vector<std::uint32_t> out(static_cast<std::size_t>(tables.width) *
                                 static_cast<std::size_t>(tables.height));
  sharp_scale(page, tables, ScaleRect{0, 0, tables.width, tables.height}, out.data(),
              static_cast<std::size_t>(tables.width));
  return out;
}

// A page with a few lines and dots in several colours, different for each seed.
Page sample_page(unsigned seed) {
  Page page{};
  // The arithmetic is unsigned 32-bit and wraps, so a seed gives the same page on every run and a
  // failure can be repeated from the seed it prints.
  std::uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < 400; ++i) {
    state = state * 1664525u + 1013904223u;
    // Column and row come from higher bits than the colour, because the low bits of such a
    // generator repeat quickly. The lowest four run through all 16 values every 16 steps, so 400
    // steps write each colour 25 times. Colour 0 and repeated positions leave fewer than 400 dots
    // visible.
    const int x = static_cast<int>((state >> 8) % kColumns);
    const int y = static_cast<int>((state >> 20) % kRows);
    page[static_cast<std::size_t>(y * kColumns + x)] = static_cast<std::uint8_t>(state % 16);
  }
  return page;
}

TEST(SharpScale, WholeMultiplesAreNearestNeighbourBlocks) {
  struct Case {
    int source, factor, size, block;
  };
  // The enlargement may be larger than the size; a size that is a whole multiple
  // still lands every output pixel inside one enlarged pixel.
  const Case cases[] = {
      {320, 2, 640, 2}, {320, 3, 640, 2}, {200, 3, 600, 3},
      {320, 4, 960, 3}, {200, 5, 400, 2}, {320, 1, 320, 1},
  };
  for (const Case& c : cases) {
    const std::vector<SharpTap> taps = sharp_axis(c.source, c.factor, c.size);
    ASSERT_EQ(taps.size(), static_cast<std::size_t>(c.size));
    for (int i = 0; i < c.size; ++i) {
      const SharpTap& tap = taps[static_cast<std::size_t>(i)];
      // For 320 x 3 -> 640, output pixel 1 falls between enlarged pixels 1 and 2 with weight 192.
      // Both belong to picture pixel 0, so sharp_axis drops the weight and the tap is {0, 0, 0},
      // matching 1 / 2 = 0.
      EXPECT_EQ(tap, (SharpTap{static_cast<std::uint16_t>(i / c.block),
                               static_cast<std::uint16_t>(i / c.block), 0}))
          << c.source << " x " << c.factor << " -> " << c.size << " at " << i;
    }
  }
}

TEST(SharpScale, EveryTapBlendsNeighboursAndTheAxisMapsExactly) {
  for (int width = 320; width <= 3000; width += 37) {
    // The extra 0 to 4 rows put the height on either side of 4:3, so picture_rect has to trim the
    // width for some sizes and the height for others.
    const ScaleRect area = picture_rect(width, width * 3 / 4 + width % 5);
    const SharpTables tables = sharp_tables(area.w, area.h);
    for (const auto& [taps, source] :
         {std::pair{&tables.columns, kColumns}, std::pair{&tables.rows, kRows}}) {
      // Stops the test here, since front() and back() on an empty vector are undefined.
      ASSERT_FALSE(taps->empty());
      // The first and last output pixels are the picture's edges, unmixed.
      EXPECT_EQ(taps->front(), (SharpTap{0, 0, 0})) << width;
      EXPECT_EQ(taps->back().first, source - 1) << width;
      EXPECT_EQ(taps->back().weight, 0) << width;
      // Below the smallest possible position, 0, so the first tap passes the order check.
      int position = -1;
      std::vector<bool> used(static_cast<std::size_t>(source));
      for (const SharpTap& tap : *taps) {
        if (tap.weight == 0) {
          EXPECT_EQ(tap.second, tap.first) << width;
        } else {
          EXPECT_EQ(tap.second, tap.first + 1) << width;
          EXPECT_LT(tap.weight, 256) << width;
        }
        // Along the axis the sampled position only moves on.
        const int at = tap.first * 256 + tap.weight;
        // Position counts in 1/256 of a picture pixel: first 2 with weight 64 gives 576, or 2.25
        // pixels. The binary searches in sharp_span and sharp_tables rely on this order; a tap
        // that stepped back would make them return wrong ranges.
        EXPECT_GE(at, position) << width;
        position = at;
        used[tap.first] = true;
        if (tap.weight > 0) used[tap.second] = true;
      }
      // No picture pixel is skipped.
      for (int p = 0; p < source; ++p) EXPECT_TRUE(used[static_cast<std::size_t>(p)]) << p;
    }
  }
}

TEST(SharpScale, BlendsAreWhereThePictureChangesOnly) {
  // Left half light blue, right half black, at a size that is no whole multiple.
  Page page{};
  // Every row is alike, so blending between rows mixes equal colours and returns them unchanged.
  // Only the columns can alter a pixel.
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns / 2; ++x) page[static_cast<std::size_t>(y * kColumns + x)] = 9;
  }
  const SharpTables tables = sharp_tables(1000, 750);
  const std::vector<std::uint32_t> out = scale_all(page, tables);
  for (int y = 0; y < tables.height; ++y) {
    for (int x = 0; x < tables.width; ++x) {
      const std::uint32_t pixel = out[static_cast<std::size_t>(y * tables.width + x)];
      const SharpTap& tap = tables.columns[static_cast<std::size_t>(x)];
      if (reads(tap, kColumns / 2 - 1) && reads(tap, kColumns / 2)) {
        // The one column that straddles the edge: a mix, between the two colours.
        const std::uint32_t red = pixel >> 16, green = (pixel >> 8) & 255, blue = pixel & 255;
        EXPECT_EQ(red, green) << x;
        EXPECT_GE(blue, red) << x;
        EXPECT_LT(blue, 0xFFu) << x;
        EXPECT_GT(blue, 0u) << x;
      } else {
        // A tap that does not read both sides of the edge takes its colour from one side, so
        // `first` alone decides it. Taps blending two columns of the same colour must give that
        // colour exactly.
        EXPECT_EQ(pixel, tap.first < kColumns / 2 ? 0x5555FFu : 0u) << x << "," << y;
      }
    }
  }
}

TEST(SharpScale, OneDotBecomesOneCrispBlockAtTheRightPlace) {
  Page page{};
  page[static_cast<std::size_t>(100 * kColumns + 40)] = 15;
  // Across, 1280 is 4 x 320, so the dot fills columns 160 to 163 unmixed. Down, rows 480 to 483
  // read only picture row 100, and row 484 mixes in row 101 with weight 48.
  const SharpTables tables = sharp_tables(1280, 960);
  const std::vector<std::uint32_t> out = scale_all(page, tables);
  int lit = 0;
  for (int y = 0; y < tables.height; ++y) {
    for (int x = 0; x < tables.width; ++x) {
      const std::uint32_t pixel = out[static_cast<std::size_t>(y * tables.width + x)];
      const bool near = reads(tables.columns[static_cast<std::size_t>(x)], 40) &&
                        reads(tables.rows[static_cast<std::size_t>(y)], 100);
      // Partly lit pixels count too: row 484 gives (255 * 208 + 128) / 256 = 207 per channel,
      // which is not zero.
      EXPECT_EQ(pixel != 0, near) << x << "," << y;
      if (pixel == 0xFFFFFFu) ++lit;
    }
  }
  // 4 columns per pixel across, 4.8 rows down: at least 3 x 4 stay pure white.
  EXPECT_GE(lit, 12);
}

TEST(SharpScale, PageChangesFindTheChangedSpansOfEachRow) {
  Page before{};
  Page after{};
  EXPECT_FALSE(page_changes(before, after).any());
  // Rows 5 and 6 put several changes in one group of eight pixels (x 16..23, 40..47).
  const int changed[][2] = {{3, 7},  {3, 9},  {3, 300}, {3, 319}, {5, 17}, {5, 19},
                            {5, 30}, {6, 40}, {6, 47},  {199, 0}, {199, 5}};
  // Spans join when the next change is at most 4 columns on: 17 and 19 do, while 0 and 5 do not.
  // Columns 40 and 47 stay apart although they are compared in the same eight-byte word.
  for (const auto& [y, x] : changed) after[static_cast<std::size_t>(y * kColumns + x)] = 1;
  const PageChanges changes = page_changes(before, after);
  ASSERT_TRUE(changes.any());
  struct Expected {
    int row;
    std::vector<std::pair<int, int>> spans;
  };
  // Changes a few pixels apart share a span; far apart, they do not.
  const Expected expected[] = {{0, {}},
                               {3, {{7, 9}, {300, 300}, {319, 319}}},
                               {4, {}},
                               {5, {{17, 19}, {30, 30}}},
                               {6, {{40, 40}, {47, 47}}},
                               {199, {{0, 0}, {5, 5}}}};
  for (const Expected& e : expected) {
    std::vector<std::pair<int, int>> found;
    // An unchanged row has equal start and end offsets, so `found` stays empty for rows 0 and 4.
    for (std::uint32_t i = changes.starts[static_cast<std::size_t>(e.row)];
         i < changes.starts[static_cast<std::size_t>(e.row) + 1]; ++i) {
      found.emplace_back(changes.spans[i].first, changes.spans[i].last);
    }
    EXPECT_EQ(found, e.spans) << "row " << e.row;
  }
  // The extra last entry closes row 199, which has no following row to mark its end.
  EXPECT_EQ(changes.starts[kRows], changes.spans.size());
}

TEST(SharpScale, ApplyingTheChangesGivesTheNewPicture) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    Page kept = sample_page(seed);
    const Page after = sample_page(seed + 10);
    // The changes are worked out in full before apply_changes starts to overwrite `kept`.
    apply_changes(kept, after, page_changes(kept, after));
    EXPECT_EQ(kept, after) << "seed " << seed;
  }
}

TEST(SharpScale, RescalingTheChangesGivesTheWholeNewPicture) {
  for (const auto& [width, height] : {std::pair{640, 480}, {1280, 960}, {427, 320}, {999, 749}}) {
    const SharpTables tables = sharp_tables(width, height);
    for (unsigned seed = 1; seed <= 3; ++seed) {
      const Page before = sample_page(seed);
      const Page after = sample_page(seed + 10);
      // The buffer must already hold the scaled old picture, because sharp_scale_changes leaves
      // alone each pixel that reads no change.
      std::vector<std::uint32_t> out = scale_all(before, tables);
      const std::vector<std::uint32_t> old_out = out;
      const ScaleRect part = sharp_scale_changes(after, tables, page_changes(before, after),
                                                 out.data(), static_cast<std::size_t>(width));
      // Comparing the whole area catches a stale pixel that should have been rescaled, as well as
      // one rescaled wrongly.
      EXPECT_EQ(out, scale_all(after, tables)) << width << "x" << height << " seed " << seed;
      // Nothing outside the part reported was touched.
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const bool inside =
              x >= part.x && x < part.x + part.w && y >= part.y && y < part.y + part.h;
          const auto i = static_cast<std::size_t>(y * width + x);
          if (!inside) {
            // ASSERT ends the test at the first stray write instead of reporting every pixel after
            // it.
            ASSERT_EQ(out[i], old_out[i]) << x << "," << y;
          }
        }
      }
    }
    // With no spans nothing is rescaled, and the returned rectangle is the default one with zero
    // width and height.
    Page same = sample_page(5);
    std::vector<std::uint32_t> out = scale_all(same, tables);
    const ScaleRect none = sharp_scale_changes(same, tables, page_changes(same, same), out.data(),
                                               static_cast<std::size_t>(width));
    EXPECT_EQ(none.w * none.h, 0);
  }
}

}  // namespace
}  // namespace zeda
