// SPDX-License-Identifier: MIT
#include "media/gif_codes.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zeda {
namespace {

// Pixels from a picture string: 0-9 and a-f are fixed pixels of colours 0 to 15,
// g-v free ones of colours 0 to 15, and '.' is a free black pixel.
FramePixels pixels_of(const std::string& picture) {
  FramePixels pixels;
  for (const char c : picture) {
    int colour = 0;
    bool free = false;
    if (c >= '0' && c <= '9') {
      colour = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      colour = c - 'a' + 10;
    } else if (c >= 'g' && c <= 'v') {
      colour = c - 'g';
      free = true;
    } else {
      free = c == '.';
    }
    pixels.colour.push_back(static_cast<std::uint8_t>(colour));
    pixels.free.push_back(free);
  }
  return pixels;
}

std::string repeat(const std::string& part, int times) {
  std::string whole;
  for (int i = 0; i < times; ++i) whole += part;
  return whole;
}

std::vector<std::uint8_t> transparent_where_free(const FramePixels& pixels, int transparent) {
  std::vector<std::uint8_t> values = pixels.colour;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (pixels.free[i]) values[i] = static_cast<std::uint8_t>(transparent);
  }
  return values;
}

// The image data giflib writes for `values` as one frame of `width` pixels a row,
// after the code size byte and before the empty block that ends it.
std::vector<std::uint8_t> giflib_blocks(const std::vector<std::uint8_t>& values, int width) {
  std::vector<std::uint8_t> file;
  auto take = [](GifFileType* gif, const GifByteType* data, int length) {
    auto* to = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    to->insert(to->end(), data, data + length);
    return length;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&file, take, &error);
  if (!gif) return {};
  std::vector<GifColorType> colours(16);
  ColorMapObject* map = GifMakeMapObject(16, colours.data());
  const int height = static_cast<int>(values.size()) / width;
  bool ok = EGifPutScreenDesc(gif, width, height, 4, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  GifFreeMapObject(map);
  std::vector<std::uint8_t> pixels = values;
  for (int row = 0; ok && row < height; ++row) {
    ok =
        EGifPutLine(gif, pixels.data() + static_cast<std::ptrdiff_t>(row) * width, width) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  // Header 6, screen 7, colours 48, image descriptor 10, code size 1; at the end the
  // empty block and the trailer.
  constexpr std::size_t kBefore = 6 + 7 + 48 + 10 + 1;
  if (!ok || file.size() < kBefore + 2) return {};
  return {file.begin() + kBefore, file.end() - 2};
}

TEST(GifCodes, TheImageDataIsGiflibsOwnByteForByte) {
  std::mt19937 random(11);
  struct Case {
    const char* name;
    int width;
    std::vector<std::uint8_t> values;
  };
  std::vector<std::uint8_t> noise(320 * 200);
  for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>(random() % 16);
  std::vector<std::uint8_t> few(320 * 200);
  for (std::uint8_t& v : few) v = static_cast<std::uint8_t>(random() % 3 == 0 ? random() % 4 : 0);
  const Case cases[] = {
      {"one pixel", 1, {9}},
      {"a row of black", 320, std::vector<std::uint8_t>(320, 0)},
      // Wide codes, sub-blocks of 255 and full tables cleared many times over.
      {"a picture of noise", 320, noise},
      {"a few colours on black", 320, few},
      {"a whole black picture", 320, std::vector<std::uint8_t>(320 * 200, 0)},
  };
  FramePixelChooser chooser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chooser.choose({c.values, std::vector<std::uint8_t>(c.values.size(), 0)}, -1);
    const std::vector<std::uint8_t> wanted = giflib_blocks(c.values, c.width);
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(chooser.blocks().size(), wanted.size());
    EXPECT_TRUE(chooser.blocks() == wanted) << "the bytes differ";
  }
}

TEST(GifCodes, CodesCountTheEncodersStrings) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> values;
    std::size_t codes;  // clear, strings, end
  };
  std::vector<std::uint8_t> alternating;
  for (int i = 0; i < 8; ++i) alternating.push_back(static_cast<std::uint8_t>(i % 2));
  // A run of n pixels is strings of 1, 2, 3, ... pixels: 25 of them cover 320.
  const Case cases[] = {
      {"one pixel", {7}, 3},
      {"six of a colour: 1 + 2 + 3", std::vector<std::uint8_t>(6, 4), 5},
      {"a row of one colour", std::vector<std::uint8_t>(320, 0), 27},
      // 0 | 1 | 01 | 010 | 1
      {"two colours in turn", alternating, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(gif_frame_codes(c.values), c.codes);
  }
}

TEST(GifCodes, AFullTableIsClearedAsTheEncoderDoes) {
  // Random colours fill the table: 4077 new strings, then a clear code.
  std::mt19937 random(5);
  std::vector<std::uint8_t> values(20000);
  for (std::uint8_t& v : values) v = static_cast<std::uint8_t>(random() % 16);
  const std::size_t codes = gif_frame_codes(values);
  // Each string is short in random data: more strings than one table holds.
  EXPECT_GT(codes, 4095u - 18u + 3u);
  // The same pixels twice over, with the table cleared in between, cost no less.
  std::vector<std::uint8_t> twice = values;
  twice.insert(twice.end(), values.begin(), values.end());
  EXPECT_GE(gif_frame_codes(twice), codes);
}

TEST(GifCodes, UnchangedPixelsJoinTheRunAroundThem) {
  struct Case {
    const char* name;
    std::string picture;
    int transparent;
    std::string written;  // what the frame writes, as fixed pixels
    std::size_t codes;
    std::size_t codes_own;          // every unchanged pixel in its own colour
    std::size_t codes_transparent;  // every unchanged pixel transparent
  };
  const Case cases[] = {
      // Erased dots between unchanged black: one run of black.
      {"erased dots in black", repeat("0.", 160), 1, repeat("0", 320), 27, 27, 37},
      // Unchanged pixels of the transparent colour carry its run through other
      // unchanged pixels.
      {"a run of the transparent colour", repeat("vvjv", 80), 15, repeat("f", 320), 27, 50, 27},
      {"both in one frame", repeat("0.", 80) + repeat("vjvv", 40), 15,
       repeat("0", 160) + repeat("f", 160), 38, 53, 45},
      {"no transparent colour", repeat("0.", 4), -1, repeat("0", 8), 6, 6, 0},
  };
  FramePixelChooser chooser;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FramePixels pixels = pixels_of(c.picture);
    const std::vector<std::uint8_t> values = chooser.choose(pixels, c.transparent);
    EXPECT_EQ(values, pixels_of(c.written).colour);
    EXPECT_EQ(chooser.codes(), gif_frame_codes(values));
    EXPECT_EQ(chooser.codes(), c.codes);
    EXPECT_EQ(gif_frame_codes(pixels.colour), c.codes_own);
    if (c.transparent >= 0) {
      EXPECT_EQ(gif_frame_codes(transparent_where_free(pixels, c.transparent)),
                c.codes_transparent);
    }
  }
}

}  // namespace
}  // namespace zeda
