// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_graphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#ifdef ZEDA_TEST_ZLIB
#include <zlib.h>
#endif

#include "screens/terminal/base64.h"
#include "screens/terminal/sixel_image.h"
#include "screens/terminal/zlib_stream.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

#ifndef ZEDA_TEST_ZLIB
// Inflates a zlib stream of one deflate block with fixed codes, as a terminal
// would; fails the test on anything else or a wrong checksum.
std::vector<std::uint8_t> inflate_fixed(const std::vector<std::uint8_t>& z) {
  std::vector<std::uint8_t> out;
  EXPECT_GE(z.size(), 6u);
  if (z.size() < 6) return out;
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
  std::size_t bit = 16;
  const auto take = [&](int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      value |= static_cast<std::uint32_t>((z[bit / 8] >> (bit % 8)) & 1u) << i;
    }
    return value;
  };
  const auto take_code = [&](int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++bit) value = value << 1 | ((z[bit / 8] >> (bit % 8)) & 1u);
    return value;
  };
  EXPECT_EQ(take(1), 1u);
  EXPECT_EQ(take(2), 1u);
  static constexpr int kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr int kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr int kDistance[] = {
      1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
      193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  for (;;) {
    if (bit / 8 + 4 >= z.size()) {
      ADD_FAILURE() << "no end of block";
      return out;
    }
    std::uint32_t code = take_code(7);
    int symbol = 0;
    if (code <= 23) {
      symbol = 256 + static_cast<int>(code);
    } else {
      code = code << 1 | take_code(1);
      if (code >= 0x30 && code <= 0xBF) {
        symbol = static_cast<int>(code - 0x30);
      } else if (code >= 0xC0 && code <= 0xC7) {
        symbol = 280 + static_cast<int>(code - 0xC0);
      } else {
        code = code << 1 | take_code(1);
        symbol = 144 + static_cast<int>(code - 0x190);
      }
    }
    if (symbol < 256) {
      out.push_back(static_cast<std::uint8_t>(symbol));
      continue;
    }
    if (symbol == 256) break;
    const int length = kBase[symbol - 257] + static_cast<int>(take(kExtra[symbol - 257]));
    const auto dcode = take_code(5);
    const int extra = dcode < 4 ? 0 : static_cast<int>(dcode / 2 - 1);
    const int distance = kDistance[dcode] + static_cast<int>(take(extra));
    if (distance <= 0 || static_cast<std::size_t>(distance) > out.size()) {
      ADD_FAILURE() << "distance " << distance << " beyond " << out.size();
      return out;
    }
    for (int i = 0; i < length; ++i)
      out.push_back(out[out.size() - static_cast<std::size_t>(distance)]);
  }
  const std::size_t end = (bit + 7) / 8;
  EXPECT_EQ(end + 4, z.size());
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : out) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  const std::uint32_t adler = std::uint32_t{z[end]} << 24 | std::uint32_t{z[end + 1]} << 16 |
                              std::uint32_t{z[end + 2]} << 8 | z[end + 3];
  EXPECT_EQ(adler, (b << 16) | a);
  return out;
}
#endif

// Inflates a zlib stream as a terminal would: with zlib where the test has it.
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& z) {
#ifdef ZEDA_TEST_ZLIB
  std::vector<std::uint8_t> out;
  z_stream stream{};
  EXPECT_EQ(inflateInit(&stream), Z_OK);
  stream.next_in = const_cast<Bytef*>(z.data());
  stream.avail_in = static_cast<uInt>(z.size());
  int status = Z_OK;
  std::uint8_t piece[65536];
  while (status == Z_OK) {
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    status = ::inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
  }
  EXPECT_EQ(status, Z_STREAM_END) << stream.msg;
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the stream";
  inflateEnd(&stream);
  return out;
#else
  return inflate_fixed(z);
#endif
}

// What a terminal shows after the bytes of the graphics encoder: a canvas of
// 0xRRGGBB pixels on a grid of cells, drawn by a small sixel and kitty decoder.
class FakeTerminal {
 public:
  // The canvas starts in a colour other than black, so a pixel that was neither cleared nor
  // painted differs from the black around the picture.
  FakeTerminal(PixelGrid grid)
      : grid_(grid),
        width_(grid.columns * grid.cell_width),
        height_(grid.rows * grid.cell_height),
        pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0x123456) {}

  // Plays `bytes`; counts the images drawn (sixel images, kitty images and edits).
  void play(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      // Text outside escape sequences draws nothing here and does not move the cursor.
      if (bytes[at] != '\x1b') {
        ++at;
        continue;
      }
      const char kind = bytes[at + 1];
      if (kind == '[') {
        // The parameters run up to the final byte, the first one from 0x40 to 0x7E.
        std::size_t end = at + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        csi(bytes.substr(at + 2, end - at - 2), bytes[end]);
        at = end + 1;
      } else if (kind == 'P' || kind == '_') {
        const std::size_t end = bytes.find("\x1b\\", at);
        const std::string body = bytes.substr(at + 2, end - at - 2);
        if (kind == 'P') {
          sixel(body);
        } else {
          kitty(body);
        }
        at = end + 2;
      } else {
        at += 2;
      }
    }
  }

  std::uint32_t at(int x, int y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
  }
  int images = 0;
  long painted = 0;  // sixel pixels painted, kitty pixels sent

 private:
  void csi(const std::string& params, char final_byte) {
    if (final_byte == 'H') {
      // Row and column count from 1; either may be left out, or be 0, for the first.
      const std::size_t semicolon = params.find(';');
      row_ = std::max(1, std::atoi(params.substr(0, semicolon).c_str())) - 1;
      column_ = semicolon == std::string::npos
                    ? 0
                    : std::max(1, std::atoi(params.substr(semicolon + 1).c_str())) - 1;
    } else if (final_byte == 'J' && params == "2") {
      std::fill(pixels_.begin(), pixels_.end(), 0);
    }
  }

  void put(int x, int y, std::uint32_t colour) {
    ++painted;
    x += column_ * grid_.cell_width;
    y += row_ * grid_.cell_height;
    ASSERT_TRUE(x >= 0 && y >= 0 && x < width_ && y < height_) << x << ", " << y;
    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(x)] = colour;
  }

  void sixel(const std::string& body) {
    ++images;
    std::size_t at = body.find('q') + 1;
    // Registers start empty for each image, so an image that uses a colour it did not define
    // itself fails below.
    std::map<int, std::uint32_t> registers;
    int colour = 0;
    int x = 0;
    // The top pixel row of the current band; a sixel band is six rows high.
    int band = 0;
    int width = 0;
    int height = 0;
    // Reads a decimal number at `at` and stops on the first character that is not a digit; with no
    // digit it gives 0 and does not move.
    const auto number = [&]() {
      int value = 0;
      while (at < body.size() && body[at] >= '0' && body[at] <= '9')
        value = value * 10 + (body[at++] - '0');
      return value;
    };
    while (at < body.size()) {
      const char c = body[at++];
      if (c == '"') {
        // The first two numbers are the pixel aspect and are dropped. The width and height after
        // them bound every painted pixel below.
        number();
        ++at;
        number();
        ++at;
        width = number();
        ++at;
        height = number();
      } else if (c == '#') {
        // "#1" only selects register 1, while "#1;2;33;33;100" defines it as well. The 2 says that
        // the three numbers are red, green and blue in percent.
        colour = number();
        if (at < body.size() && body[at] == ';') {
          ++at;
          EXPECT_EQ(number(), 2);
          std::uint32_t rgb = 0;
          for (int i = 0; i < 3; ++i) {
            ++at;
            const int percent = number();
            // Rounded to the nearest of 0 to 255: 33 percent gives 84, one less than the 0x55 it
            // was made from, which is why the sixel cases need a tolerance.
            rgb = rgb << 8 | static_cast<std::uint32_t>((percent * 255 + 50) / 100);
          }
          registers[colour] = rgb;
        }
      } else if (c == '$') {
        // Goes back to the left edge of the same band, so that the next colour is painted over the
        // ones before it.
        x = 0;
      } else if (c == '-') {
        x = 0;
        band += 6;
      } else if (c == '!' || (c >= '?' && c <= '~')) {
        // "!4B" stands for four times B; a character without a count is a run of one.
        int count = 1;
        char sixel = c;
        if (c == '!') {
          count = number();
          sixel = body[at++];
        }
        // The low bit is the top row of the band: B is 66 - 63 = 3, the upper two rows.
        const int bits = sixel - '?';
        for (int i = 0; i < count; ++i, ++x) {
          for (int r = 0; r < 6; ++r) {
            // A clear bit leaves the pixel as it is, which lets several colours share one band.
            if (!(bits & (1 << r))) continue;
            EXPECT_LT(x, width);
            EXPECT_LT(band + r, height);
            EXPECT_TRUE(registers.count(colour));
            put(x, band + r, registers[colour]);
          }
        }
      }
    }
  }

  // The kitty graphics the encoder uses: images kept by id, each placed once at
  // most; a placement shows its image until deleted, and is drawn again when its
  // image is edited.
  struct KittyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
  };
  struct Placement {
    int row = 0;
    int column = 0;
    int x = 0;  // pixels into the cell
    int y = 0;
  };

  static int key_value(const std::string& keys, const char* key, int otherwise = -1) {
    for (std::size_t at = 0; at < keys.size();) {
      const std::size_t end = std::min(keys.find(',', at), keys.size());
      const std::string pair = keys.substr(at, end - at);
      const std::size_t equals = pair.find('=');
      if (pair.substr(0, equals) == key) return std::atoi(pair.c_str() + equals + 1);
      at = end + 1;
    }
    return otherwise;
  }

  void paint_placement(int id, bool erase) {
    const Placement& place = placements_.at(id);
    const KittyImage& image = kitty_images_.at(id);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const int px = place.column * grid_.cell_width + place.x + x;
        const int py = place.row * grid_.cell_height + place.y + y;
        ASSERT_TRUE(px < width_ && py < height_) << px << ", " << py;
        pixels_[static_cast<std::size_t>(py) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(px)] =
            erase ? 0 : image.pixels[static_cast<std::size_t>(y) * image.width + x];
      }
    }
  }

  void unplace(int id) {
    if (placements_.count(id) == 0) return;
    paint_placement(id, true);
    placements_.erase(id);
  }

  void kitty(const std::string& body) {
    const std::size_t semicolon = body.find(';');
    const std::string keys = body.substr(1, std::min(semicolon, body.size()) - 1);
    const std::string data = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    if (kitty_keys_.empty()) {
      kitty_keys_ = keys;
      kitty_data_.clear();
    } else {
      EXPECT_EQ(keys.find("a="), std::string::npos) << "a command inside another's data";
    }
    static const std::string digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t word = 0;
    int bits = 0;
    for (const char c : data) {
      if (c == '=') break;
      word = word << 6 | static_cast<std::uint32_t>(digits.find(c));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        kitty_data_.push_back(static_cast<std::uint8_t>(word >> bits));
      }
    }
    if (key_value(keys, "m", 0) == 1) return;
    const std::string command = kitty_keys_;
    kitty_keys_.clear();
    const int id = key_value(command, "i");
    const std::string action = command.substr(0, command.find(','));
    if (action == "a=d") {
      const std::string what = command.substr(command.find("d=") + 2, 1);
      if (what == "A") {
        while (!placements_.empty()) unplace(placements_.begin()->first);
      } else if (what == "i" || what == "I") {
        unplace(id);
        if (what == "I") kitty_images_.erase(id);
      } else {
        ADD_FAILURE() << "delete " << command;
      }
      return;
    }
    if (action == "a=p") {
      ASSERT_TRUE(kitty_images_.count(id)) << "placing image " << id << ", never sent";
      EXPECT_EQ(key_value(command, "C"), 1);
      unplace(id);
      placements_[id] =
          Placement{row_, column_, key_value(command, "X", 0), key_value(command, "Y", 0)};
      EXPECT_LT(placements_[id].x, grid_.cell_width);
      EXPECT_LT(placements_[id].y, grid_.cell_height);
      paint_placement(id, false);
      return;
    }
    ASSERT_TRUE(action == "a=t" || action == "a=f") << command;
    EXPECT_EQ(key_value(command, "f"), 24);
    ++images;
    if (command.find("o=z") != std::string::npos) kitty_data_ = inflate(kitty_data_);
    const int w = key_value(command, "s");
    const int h = key_value(command, "v");
    painted += static_cast<long>(w) * h;
    ASSERT_EQ(kitty_data_.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      rgb[i] = std::uint32_t{kitty_data_[3 * i]} << 16 |
               std::uint32_t{kitty_data_[3 * i + 1]} << 8 | kitty_data_[3 * i + 2];
    }
    if (action == "a=t") {
      // A new image of an id in use replaces it, and its placement goes.
      unplace(id);
      kitty_images_[id] = KittyImage{w, h, rgb};
      ++transmits;
      return;
    }
    ASSERT_TRUE(kitty_images_.count(id)) << "editing image " << id << ", never sent";
    EXPECT_EQ(key_value(command, "r"), 1);
    KittyImage& image = kitty_images_[id];
    const int x0 = key_value(command, "x", 0);
    const int y0 = key_value(command, "y", 0);
    ASSERT_TRUE(x0 >= 0 && y0 >= 0 && x0 + w <= image.width && y0 + h <= image.height) << command;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        image.pixels[static_cast<std::size_t>(y0 + y) * image.width + x0 + x] =
            rgb[static_cast<std::size_t>(y) * w + x];
      }
    }
    if (placements_.count(id)) paint_placement(id, false);
  }

 public:
  int transmits = 0;  // kitty: whole images sent
  // kitty: the images kept, and their sizes.
  std::map<int, std::pair<int, int>> kept() const {
    std::map<int, std::pair<int, int>> sizes;
    for (const auto& [id, image] : kitty_images_) sizes[id] = {image.width, image.height};
    return sizes;
  }
  std::size_t placed() const { return placements_.size(); }

 private:
  PixelGrid grid_;
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
  int row_ = 0;
  int column_ = 0;
  std::string kitty_keys_;  // the command whose data is coming
  std::vector<std::uint8_t> kitty_data_;
  std::map<int, KittyImage> kitty_images_;
  std::map<int, Placement> placements_;
};

// The worst difference of one channel between two colours.
int channel_distance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  // The largest difference, not the sum, so that a tolerance applies to each channel by itself.
  // The casts to int come before the subtraction because unsigned values would wrap.
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFFu) -
                                     static_cast<int>((b >> shift) & 0xFFu)));
  }
  return worst;
}

// A page with a diagonal of every colour and a few marks, so that blends appear.
Page test_page() {
  Page page{};
  for (int y = 0; y < kRows; ++y) {
    // Runs through colours 1 to 15; colour 0 stays the background.
    page[static_cast<std::size_t>(y) * kColumns + static_cast<std::size_t>(y + 40)] =
        static_cast<std::uint8_t>(1 + y % 15);
  }
  // Column 140 is a multiple of 7, so the mark replaces the diagonal's pixel of row 100.
  for (int x = 0; x < kColumns; x += 7) page[100 * kColumns + static_cast<std::size_t>(x)] = 12;
  return page;
}

// Checks that the terminal shows the page at every pixel centre of the picture, in
// the picture's own colours (sixel colours are whole percents: within 2).
void expect_page_shown(const FakeTerminal& terminal, const GraphicsEncoder& encoder,
                       const Page& page, int tolerance) {
  const ScaleRect picture = encoder.picture();
  int wrong = 0;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) {
      // (2x + 1) / 640 is the middle of pixel x out of 320. In a picture 1000 wide, pixel 0 is
      // read at 1 and pixel 1 at 4, away from the blended edges.
      const std::uint32_t shown = terminal.at(picture.x + (2 * x + 1) * picture.w / 640,
                                              picture.y + (2 * y + 1) * picture.h / 400);
      const std::uint32_t wanted =
          kPalette[page[static_cast<std::size_t>(y) * kColumns + static_cast<std::size_t>(x)]];
      // Every wrong pixel is counted, but only the first five are printed.
      if (channel_distance(shown, wanted) > tolerance && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << ", " << y << " shows " << std::hex << shown << " for "
                      << wanted;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(GraphicsEncoder, ThePictureIsCentredAtFourToThree) {
  struct Case {
    PixelGrid grid;
    ScaleRect picture;
  };
  const Case cases[] = {
      // 1000 x 780 pixels above the bottom row: 1000 x 750, 15 rows down.
      {{100, 40, 10, 20}, {0, 15, 1000, 750}},
      // 1200 x 900 of picture in 150 x 46 cells of 8 x 20.
      {{150, 46, 8, 20}, {0, 0, 1200, 900}},
      // Wide: the height decides, the width is centred.
      {{200, 25, 10, 20}, {680, 0, 640, 480}},
  };
  // The last row is taken off first: the third grid is 2000 x 480 without it, so the picture is
  // 640 wide with (2000 - 640) / 2 = 680 on its left. `reset` alone settles this, before any page
  // is encoded.
  for (const Case& c : cases) {
    GraphicsEncoder encoder;
    encoder.reset(TerminalGraphics::kSixel, c.grid, GraphicsLimits{});
    EXPECT_EQ(encoder.picture(), c.picture) << c.grid.columns << " x " << c.grid.rows;
  }
}

// Everything the terminal shows in the picture's rows is what the encoder holds,
// within `tolerance` a channel.
void expect_area_shown(const FakeTerminal& terminal, const GraphicsEncoder& encoder,
                       int tolerance) {
  int worst = 0;
  for (int y = 0; y < encoder.area_height(); ++y) {
    for (int x = 0; x < encoder.area_width(); ++x) {
      const std::uint32_t held =
          encoder.area()[static_cast<std::size_t>(y) * encoder.area_width() + x];
      worst = std::max(worst, channel_distance(held, terminal.at(x, y)));
    }
  }
  EXPECT_LE(worst, tolerance);
}

// Each sixel image in `bytes` fits the terminal's limits.
void expect_sixel_within(const std::string& bytes, const GraphicsLimits& limits) {
  for (std::size_t at = bytes.find("\"1;1;"); at != std::string::npos;
       at = bytes.find("\"1;1;", at + 1)) {
    const char* size = bytes.c_str() + at + 5;
    EXPECT_LE(std::atoi(size), limits.max_width);
    EXPECT_LE(std::atoi(std::strchr(size, ';') + 1), limits.max_height);
  }
}

struct EncoderCase {
  const char* what;
  TerminalGraphics kind;
  PixelGrid grid;
  GraphicsLimits limits;
  int tolerance;  // at the pixel centres
  bool blends;    // every pixel is as the encoder holds it, blends too
};

const EncoderCase kEncoderCases[] = {
    {"sixel, 256 registers, blends kept",
     TerminalGraphics::kSixel,
     {100, 40, 10, 20},
     {256, 1000, 1000},
     2,
     true},
    {"sixel, 16 registers: blends take a picture colour",
     TerminalGraphics::kSixel,
     {100, 40, 10, 20},
     {16, 1000, 1000},
     2,
     false},
    {"sixel, images at most 300 x 300",
     TerminalGraphics::kSixel,
     {150, 46, 8, 20},
     {256, 300, 300},
     2,
     true},
    {"kitty, images edited",
     TerminalGraphics::kKitty,
     {100, 40, 10, 20},
     {16, 1 << 14, 1 << 14, true},
     0,
     true},
    {"kitty, no edits: images sent whole",
     TerminalGraphics::kKitty,
     {150, 46, 8, 20},
     {16, 1 << 14, 1 << 14, false},
     0,
     true},
};

TEST(GraphicsEncoder, TheTerminalShowsThePageAndThenOnlyWhatChanged) {
  for (const EncoderCase& c : kEncoderCases) {
    SCOPED_TRACE(c.what);
    GraphicsEncoder encoder;
    encoder.reset(c.kind, c.grid, c.limits);
    FakeTerminal terminal(c.grid);
    Page page = test_page();
    std::string bytes;
    encoder.encode(page, bytes);
    terminal.play(bytes);
    expect_page_shown(terminal, encoder, page, c.tolerance);
    if (c.blends) expect_area_shown(terminal, encoder, c.tolerance);
    if (c.kind == TerminalGraphics::kSixel) expect_sixel_within(bytes, c.limits);

    // The same page again: nothing to write.
    std::string again;
    encoder.encode(page, again);
    EXPECT_EQ(again, "");

    // One pixel changes: the terminal is given the pixels that read it alone (an
    // image sent again whole where the terminal edits none), and shows the page.
    page[150 * kColumns + 300] = 14;
    const ScaleRect picture = encoder.picture();
    const SharpTables tables = sharp_tables(picture.w, picture.h);
    const OutputSpan rows = sharp_span(tables.rows, 150, 150);
    const long footprint = static_cast<long>(tables.column_stops[300] - tables.column_begins[300]) *
                           (rows.end - rows.begin);
    const bool whole = c.kind == TerminalGraphics::kKitty && !c.limits.kitty_edits;
    std::string change;
    const int before = terminal.images;
    const long painted = terminal.painted;
    encoder.encode(page, change);
    terminal.play(change);
    EXPECT_EQ(terminal.images - before, 1);
    EXPECT_EQ(terminal.painted - painted,
              whole ? static_cast<long>(picture.w) * picture.h : footprint);
    if (!whole) {
      EXPECT_LT(change.size(), bytes.size() / 20);
    }
    expect_page_shown(terminal, encoder, page, c.tolerance);
    if (c.blends) expect_area_shown(terminal, encoder, c.tolerance);
  }
}

// The pictures of the whole drawing as the show gives them, then its six pages.
const std::vector<Page>& show_pictures() {
  static const std::vector<Page> pictures = [] {
    testing::Rig rig;
    rig.keys.end_after_script = false;
    start_scene(rig.s, rig.services);
    draw_scene(rig.s, rig.services);
    return rig.screen.shown;
  }();
  return pictures;
}

TEST(GraphicsEncoder, EveryPictureOfTheShowIsShownExactly) {
  const std::vector<Page>& shown = show_pictures();
  ASSERT_GT(shown.size(), 3000u);
  // The first pictures, one after a few left out (as a terminal that lags is
  // given), a stretch of pictures in a row, every 97th of the drawing, and the
  // last pictures twice over, as playback shows its pages again and again.
  std::vector<std::size_t> order = {0, 3, 10};
  for (std::size_t i = 1500; i < 1512; ++i) order.push_back(i);
  for (std::size_t i = 400; i < shown.size(); i += 97) order.push_back(i);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = shown.size() - 12; i < shown.size(); ++i) order.push_back(i);
  }
  for (const EncoderCase& c : kEncoderCases) {
    SCOPED_TRACE(c.what);
    GraphicsEncoder encoder;
    encoder.reset(c.kind, c.grid, c.limits);
    FakeTerminal terminal(c.grid);
    for (std::size_t n = 0; n < order.size(); ++n) {
      SCOPED_TRACE("picture " + std::to_string(order[n]));
      std::string bytes;
      const int transmits = terminal.transmits;
      const int images = terminal.images;
      encoder.encode(shown[order[n]], bytes);
      terminal.play(bytes);
      expect_page_shown(terminal, encoder, shown[order[n]], c.tolerance);
      if (c.blends) expect_area_shown(terminal, encoder, c.tolerance);
      if (c.kind == TerminalGraphics::kSixel) {
        expect_sixel_within(bytes, c.limits);
        continue;
      }
      // kitty: images at the picture's size, one of them shown, a few kept.
      const ScaleRect picture = encoder.picture();
      for (const auto& [id, size] : terminal.kept()) {
        EXPECT_EQ(size, std::pair(picture.w, picture.h)) << id;
      }
      EXPECT_LE(terminal.kept().size(), static_cast<std::size_t>(GraphicsEncoder::kHeldImages));
      EXPECT_EQ(terminal.placed(), 1u);
      if (n + 12 >= order.size()) {
        // Playback's second round: each page is held, and showing it is placing it.
        EXPECT_EQ(terminal.images, images);
        EXPECT_EQ(terminal.transmits, transmits);
        if (!bytes.empty()) {
          EXPECT_LT(bytes.size(), 100u);
        }
      }
    }
  }
}

// The sixel bytes of a run of the show's pictures are those the encoder has always
// written: their count and FNV-1a hash, worked out once, pin every byte (the
// pictures shown exactly say nothing of how many bytes show them).
TEST(GraphicsEncoder, SixelStreamsOfTheShowKeepEveryByte) {
  const std::vector<Page>& shown = show_pictures();
  ASSERT_GT(shown.size(), 3000u);
  // The first picture, a stretch of the drawing in a row, every 61st picture, and
  // the last pictures twice over, as playback shows them.
  std::vector<std::size_t> order = {0};
  for (std::size_t i = 1200; i < 1230; ++i) order.push_back(i);
  for (std::size_t i = 1300; i < shown.size(); i += 61) order.push_back(i);
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = shown.size() - 12; i < shown.size(); ++i) order.push_back(i);
  }
  struct Case {
    const char* what;
    PixelGrid grid;
    GraphicsLimits limits;
    std::size_t bytes;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"1200 x 900, 256 registers",
       {120, 46, 10, 20},
       {256, 1000, 1000},
       2627595,
       783909870868527304u},
      {"1200 x 900, 16 registers",
       {120, 46, 10, 20},
       {16, 1000, 1000},
       2000492,
       8226928520556040067u},
      {"odd cells, 64 registers, images at most 500 x 300",
       {203, 57, 7, 15},
       {64, 500, 300},
       2893259,
       3425885828243274727u},
      {"small cells, 256 registers, images at most 200 x 200",
       {80, 24, 9, 18},
       {256, 200, 200},
       3565796,
       16524586705381287611u},
  };
  for (const Case& c : cases) {
    GraphicsEncoder encoder;
    encoder.reset(TerminalGraphics::kSixel, c.grid, c.limits);
    std::string bytes;
    for (const std::size_t i : order) encoder.encode(shown[i], bytes);
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char byte : bytes) {
      hash = (hash ^ static_cast<std::uint8_t>(byte)) * 0x100000001b3u;
    }
    EXPECT_EQ(bytes.size(), c.bytes) << c.what;
    EXPECT_EQ(hash, c.hash) << c.what;
  }
}

TEST(GraphicsEncoder, NoCellsNoPicture) {
  GraphicsEncoder encoder;
  // The only row is the one kept for the cursor, which leaves no height for a picture.
  encoder.reset(TerminalGraphics::kSixel, PixelGrid{80, 1, 10, 20}, GraphicsLimits{});
  std::string bytes;
  encoder.encode(test_page(), bytes);
  EXPECT_EQ(bytes, "");
}

TEST(Sixel, ColoursBecomeRegistersInWholePercents) {
  // Two rows of four pixels: black, light blue, light red, and one blend.
  const std::uint32_t pixels[] = {0x000000, 0x5555FF, 0x5555FF, 0xFF5555,
                                  0x000000, 0x000000, 0x2A2A7F, 0xFF5555};
  struct Case {
    int registers;
    std::string expected;
  };
  const Case cases[] = {
      {256,
       "\x1bP0;1;0q\"1;1;4;2#0;2;0;0;0#1;2;33;33;100#2;2;100;33;33#3;2;16;16;50"
       "#0!4B$#1?@@$#2???B$#3??A\x1b\\"},
      // Three registers: the blend takes the nearer of its picture colours, black.
      {3,
       "\x1bP0;1;0q\"1;1;4;2#0;2;0;0;0#1;2;33;33;100#2;2;100;33;33"
       "#0!4B$#1?@@$#2???B\x1b\\"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_sixel(pixels, 4, 2, 4, c.registers, out);
    EXPECT_EQ(out, c.expected) << c.registers;
  }
}

TEST(Zlib, InflatesToTheBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t stride;
  };
  std::vector<std::uint8_t> rows;  // 40 pixels a row: a line, then the same row again
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool lit = x == 5 + y / 3;
      for (const std::uint8_t channel :
           {std::uint8_t{0x55}, std::uint8_t{0x55}, std::uint8_t{0xFF}}) {
        rows.push_back(lit ? channel : 0);
      }
    }
  }
  std::vector<std::uint8_t> noise(5000);
  std::uint32_t seed = 12345;
  for (std::uint8_t& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  const Case cases[] = {
      {"nothing", {}, 0},
      {"two bytes, no match", {0xAA, 0x55}, 6},
      {"a long run of one pixel, past the longest match", std::vector<std::uint8_t>(3 * 1000, 7),
       30},
      {"rows of line art", rows, 120},
      {"noise: literals of all 256 values", noise, 300},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> z;
    append_zlib(c.bytes.data(), c.bytes.size(), c.stride, z);
    EXPECT_EQ(inflate(z), c.bytes) << c.what;
  }
  // Black rows of 1000 pixels compress to a few bytes each.
  const std::vector<std::uint8_t> black(3 * 1000 * 50, 0);
  std::vector<std::uint8_t> z;
  append_zlib(black.data(), black.size(), 3000, z);
  EXPECT_LT(z.size(), 50u * 30);
}

TEST(Base64, Pads) {
  const std::uint8_t bytes[] = {'M', 'a', 'n', 'M', 'a'};
  // Each size takes that many bytes from the front, so 5 is one full group, "Man", and a padded
  // one, "Ma".
  const std::pair<std::size_t, const char*> cases[] = {
      {0, ""}, {1, "TQ=="}, {2, "TWE="}, {3, "TWFu"}, {5, "TWFuTWE="}};
  for (const auto& [size, expected] : cases) {
    std::string out;
    append_base64(bytes, size, out);
    EXPECT_EQ(out, expected) << size;
  }
}

}  // namespace
}  // namespace zeda
