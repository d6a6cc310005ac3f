// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_graphics.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace zeda {

namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// The rows at the bottom where text written during the show scrolls, as with text cells.
constexpr int kTextRows = 3;
// The size a tile aims at, in pixels: small enough that a change redraws little,
// large enough that each image's own bytes count for little.
constexpr int kTileWidth = 96;
constexpr int kTileHeight = 48;

void append_number(std::string& out, long value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out.push_back(';');
  append_number(out, column + 1);
  out.push_back('H');
}

std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu);
    sum += static_cast<std::uint32_t>(d * d);
  }
  return sum;
}

// The one of `choices` nearest `colour`.
std::uint32_t nearest_colour(std::uint32_t colour, const std::vector<std::uint32_t>& choices) {
  std::uint32_t best = choices.front();
  for (const std::uint32_t candidate : choices) {
    if (distance(candidate, colour) < distance(best, colour)) best = candidate;
  }
  return best;
}

// A run of `count` sixels `c`, with the repeat introducer where it saves bytes.
void append_run(std::string& out, char c, int count) {
  if (count >= 4) {
    out.push_back('!');
    append_number(out, count);
    out.push_back(c);
  } else {
    out.append(static_cast<std::size_t>(count), c);
  }
}

// The sixels of one colour along a band, trailing empty ones left out.
void append_sixel_row(const std::uint8_t* bits, int width, std::string& out) {
  int end = width;
  while (end > 0 && bits[end - 1] == 0) --end;
  int x = 0;
  while (x < end) {
    const std::uint8_t value = bits[x];
    int run = 1;
    while (x + run < end && bits[x + run] == value) ++run;
    append_run(out, static_cast<char>(63 + value), run);
    x += run;
  }
}

// Writes bits for deflate, least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void put(std::uint32_t value, int count) {
    bits_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      filled_ -= 8;
    }
  }
  // A Huffman code goes most significant bit first.
  void put_code(std::uint32_t code, int count) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((code >> i) & 1u) << (count - 1 - i);
    put(reversed, count);
  }
  void finish() {
    if (filled_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_));
    bits_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_ = 0;
  int filled_ = 0;
};

// A literal or length symbol in deflate's fixed Huffman code.
void put_symbol(BitWriter& bits, int symbol) {
  if (symbol < 144) {
    bits.put_code(static_cast<std::uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    bits.put_code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    bits.put_code(static_cast<std::uint32_t>(symbol - 256), 7);
  } else {
    bits.put_code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
  }
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void put_match(BitWriter& bits, int length, int distance) {
  int code = 28;
  while (kLengthBase[static_cast<std::size_t>(code)] > length) --code;
  put_symbol(bits, 257 + code);
  bits.put(static_cast<std::uint32_t>(length - kLengthBase[static_cast<std::size_t>(code)]),
           kLengthExtra[static_cast<std::size_t>(code)]);
  int dcode = 29;
  while (kDistanceBase[static_cast<std::size_t>(dcode)] > distance) --dcode;
  bits.put_code(static_cast<std::uint32_t>(dcode), 5);
  bits.put(static_cast<std::uint32_t>(distance - kDistanceBase[static_cast<std::size_t>(dcode)]),
           kDistanceExtra[static_cast<std::size_t>(dcode)]);
}

// How many bytes from `at` repeat those `distance` before, at most `most`.
std::size_t match_length(const std::uint8_t* bytes, std::size_t at, std::size_t distance,
                         std::size_t most) {
  std::size_t length = 0;
  while (length + 8 <= most) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, bytes + at + length, 8);
    std::memcpy(&b, bytes + at + length - distance, 8);
    if (a != b) break;
    length += 8;
  }
  while (length < most && bytes[at + length] == bytes[at + length - distance]) ++length;
  return length;
}

}  // namespace

void append_zlib(const std::uint8_t* bytes, std::size_t size, std::size_t stride,
                 std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);
  BitWriter bits(out);
  bits.put(1, 1);  // the last block
  bits.put(1, 2);  // fixed Huffman codes
  constexpr std::size_t kLongest = 258;
  constexpr std::size_t kFarthest = 32768;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t most = std::min(kLongest, size - at);
    std::size_t best = 0;
    std::size_t best_distance = 0;
    for (const std::size_t distance : {std::size_t{3}, stride}) {
      if (distance == 0 || distance > at || distance > kFarthest) continue;
      const std::size_t length = match_length(bytes, at, distance, most);
      if (length > best) {
        best = length;
        best_distance = distance;
      }
    }
    if (best >= 3) {
      put_match(bits, static_cast<int>(best), static_cast<int>(best_distance));
      at += best;
    } else {
      put_symbol(bits, bytes[at]);
      ++at;
    }
  }
  put_symbol(bits, 256);
  bits.finish();
  // Adler-32 of the bytes, most significant byte first.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t stop = std::min(size, i + 5552);
    for (; i < stop; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
}

void append_base64(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t word = (std::uint32_t{bytes[i]} << 16) |
                               (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    out.push_back(kDigits[word >> 18]);
    out.push_back(kDigits[(word >> 12) & 63u]);
    out.push_back(kDigits[(word >> 6) & 63u]);
    out.push_back(kDigits[word & 63u]);
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const std::uint32_t word =
        (std::uint32_t{bytes[i]} << 16) | (two ? std::uint32_t{bytes[i + 1]} << 8 : 0u);
    out.push_back(kDigits[word >> 18]);
    out.push_back(kDigits[(word >> 12) & 63u]);
    out.push_back(two ? kDigits[(word >> 6) & 63u] : '=');
    out.push_back('=');
  }
}

void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, std::string& out) {
  if (width <= 0 || height <= 0) return;
  registers = std::clamp(registers, 2, 256);
  const auto w = static_cast<std::size_t>(width);
  const auto row_at = [&](int y) { return pixels + static_cast<std::size_t>(y) * pitch; };
  // Rows inside one enlarged pixel repeat the row above: they are taken once.
  const auto same_as_above = [&](int y) {
    return y > 0 && std::memcmp(row_at(y), row_at(y - 1), w * sizeof(std::uint32_t)) == 0;
  };

  // The image's colours in order of first use, with the pixels each covers,
  // counted along the runs of one colour that line art is made of. Each row's
  // runs are found once; a repeated row shares those of the row above.
  struct Run {
    std::uint32_t first;
    std::uint32_t end;
    std::uint32_t colour;  // 0xRRGGBB, then the index among `found`
  };
  std::vector<Run> all_runs;
  std::vector<std::size_t> runs_begin(static_cast<std::size_t>(height) + 1);
  std::vector<std::size_t> runs_end(static_cast<std::size_t>(height));
  std::vector<std::uint32_t> found;
  std::vector<long> covered;
  constexpr std::size_t kMostColours = 4096;
  bool too_many = false;
  // A small open-addressed table from colour to its index among `found`.
  constexpr std::size_t kSlots = 2 * kMostColours + 2;
  std::vector<std::uint32_t> slot_colour(kSlots, ~0u);
  std::vector<std::uint32_t> slot_index(kSlots);
  const auto found_index = [&](std::uint32_t colour) {
    std::size_t slot = (colour * 2654435761u) % kSlots;
    while (slot_colour[slot] != ~0u) {
      if (slot_colour[slot] == colour) return static_cast<std::size_t>(slot_index[slot]);
      slot = slot + 1 == kSlots ? 0 : slot + 1;
    }
    slot_colour[slot] = colour;
    slot_index[slot] = static_cast<std::uint32_t>(found.size());
    found.push_back(colour);
    covered.push_back(0);
    return found.size() - 1;
  };
  for (int y = 0; y < height; ++y) {
    const auto yy = static_cast<std::size_t>(y);
    if (same_as_above(y)) {
      runs_begin[yy] = runs_begin[yy - 1];
      runs_end[yy] = runs_end[yy - 1];
      continue;
    }
    runs_begin[yy] = all_runs.size();
    const std::uint32_t* row = row_at(y);
    std::size_t x = 0;
    while (x < w) {
      const std::uint32_t colour = row[x];
      std::size_t end = x + 1;
      // Two pixels at a time through the long runs.
      std::uint64_t pair = colour;
      pair |= pair << 32;
      while (end + 2 <= w) {
        std::uint64_t next = 0;
        std::memcpy(&next, row + end, sizeof next);
        if (next != pair) break;
        end += 2;
      }
      while (end < w && row[end] == colour) ++end;
      all_runs.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(end), colour});
      x = end;
    }
    runs_end[yy] = all_runs.size();
  }
  for (Run& run : all_runs) {
    if (too_many) break;
    const std::size_t index = found_index(run.colour);
    covered[index] += static_cast<long>(run.end - run.first);
    too_many = found.size() > kMostColours;
  }
  // More colours than registers (the blends at the edges of the enlarged pixels):
  // each takes the nearest of the picture's own colours in the image, which it
  // lies between.
  const bool mapped = too_many || found.size() > static_cast<std::size_t>(registers);
  std::vector<std::uint32_t> own;
  for (const std::uint32_t colour : kPalette) {
    if (too_many || std::find(found.begin(), found.end(), colour) != found.end()) {
      own.push_back(colour);
    }
  }
  if (own.empty()) own.assign(kPalette.begin(), kPalette.end());
  std::vector<std::uint32_t> palette;
  std::vector<long> weight;  // the pixels of each register
  const auto register_of = [&](std::uint32_t colour) {
    if (mapped) colour = nearest_colour(colour, own);
    const auto at = std::find(palette.begin(), palette.end(), colour);
    if (at != palette.end()) return static_cast<std::uint8_t>(at - palette.begin());
    palette.push_back(colour);
    weight.push_back(0);
    return static_cast<std::uint8_t>(palette.size() - 1);
  };
  std::vector<std::uint8_t> register_of_found;
  if (!too_many) {
    for (std::size_t i = 0; i < found.size(); ++i) {
      register_of_found.push_back(register_of(found[i]));
      weight[register_of_found.back()] += covered[i];
    }
  }
  // Too many colours to list (never with the picture's scaling): each run's colour
  // is mapped as it comes.
  for (Run& run : all_runs) {
    run.colour = too_many ? register_of(run.colour) : register_of_found[found_index(run.colour)];
  }
  const auto base = static_cast<std::uint8_t>(
      weight.empty() ? 0 : std::max_element(weight.begin(), weight.end()) - weight.begin());

  // Pixel aspect 1:1, zero sixels leave what is there (every pixel gets painted).
  out += "\x1bP0;1;0q\"1;1;";
  append_number(out, width);
  out.push_back(';');
  append_number(out, height);
  std::string body;
  std::vector<std::uint8_t> bits;
  std::vector<std::uint32_t> lowest;
  std::vector<std::uint32_t> highest;  // past the last
  std::vector<std::uint8_t> present;
  for (int band = 0; band < height; band += 6) {
    const int rows = std::min(6, height - band);
    // The commonest colour is painted across the whole band first; the others
    // are painted over it, each only between its first and last pixel.
    body.push_back('#');
    append_number(body, base);
    append_run(body, static_cast<char>(63 + (1 << rows) - 1), width);
    present.clear();
    for (int r = 0; r < rows; ++r) {
      const auto y = static_cast<std::size_t>(band + r);
      if (bits.size() < palette.size() * w) {
        bits.resize(palette.size() * w, 0);
        lowest.resize(palette.size(), static_cast<std::uint32_t>(w));
        highest.resize(palette.size(), 0);
      }
      const auto bit = static_cast<std::uint8_t>(1u << r);
      for (std::size_t i = runs_begin[y]; i < runs_end[y]; ++i) {
        const Run& run = all_runs[i];
        const auto index = static_cast<std::uint8_t>(run.colour);
        if (index == base) continue;
        if (lowest[index] >= highest[index]) present.push_back(index);
        lowest[index] = std::min(lowest[index], run.first);
        highest[index] = std::max(highest[index], run.end);
        std::uint8_t* line = bits.data() + index * w;
        for (std::uint32_t x = run.first; x < run.end; ++x) line[x] |= bit;
      }
    }
    std::sort(present.begin(), present.end());
    for (const std::uint8_t index : present) {
      body += "$#";
      append_number(body, index);
      std::uint8_t* line = bits.data() + index * w;
      const std::uint32_t from = lowest[index];
      const std::uint32_t to = highest[index];
      append_run(body, '?', static_cast<int>(from));
      append_sixel_row(line + from, static_cast<int>(to - from), body);
      std::fill(line + from, line + to, 0);
      lowest[index] = static_cast<std::uint32_t>(w);
      highest[index] = 0;
    }
    if (band + 6 < height) body.push_back('-');
  }
  for (std::size_t i = 0; i < palette.size(); ++i) {
    out.push_back('#');
    append_number(out, static_cast<long>(i));
    out += ";2";
    for (int shift = 16; shift >= 0; shift -= 8) {
      out.push_back(';');
      append_number(out, (static_cast<long>((palette[i] >> shift) & 0xFFu) * 100 + 127) / 255);
    }
  }
  out += body;
  out += "\x1b\\";
}

void GraphicsEncoder::reset(TerminalGraphics kind, PixelGrid grid, GraphicsLimits limits) {
  kind_ = kind;
  grid_ = grid;
  limits_ = limits;
  whole_ = true;
  area_width_ = std::max(grid.columns, 0) * std::max(grid.cell_width, 0);
  area_height_ = std::max(grid.rows - 1, 0) * std::max(grid.cell_height, 0);
  picture_ = picture_rect(area_width_, area_height_);
  if (picture_.w > 0 && picture_.h > 0) tables_ = sharp_tables(picture_.w, picture_.h);
  area_.assign(static_cast<std::size_t>(area_width_) * static_cast<std::size_t>(area_height_), 0);
  if (picture_.w <= 0 || picture_.h <= 0) {
    tiles_across_ = tiles_down_ = 0;
    dirty_.clear();
    return;
  }
  first_column_ = picture_.x / grid.cell_width;
  first_row_ = picture_.y / grid.cell_height;
  end_column_ = (picture_.x + picture_.w + grid.cell_width - 1) / grid.cell_width;
  end_row_ = (picture_.y + picture_.h + grid.cell_height - 1) / grid.cell_height;
  const int widest = std::max(1, limits.max_width / grid.cell_width);
  const int tallest = std::max(1, limits.max_height / grid.cell_height);
  tile_columns_ = std::clamp(kTileWidth / grid.cell_width, 1, widest);
  tile_rows_ = std::clamp(kTileHeight / grid.cell_height, 1, tallest);
  tiles_across_ = (end_column_ - first_column_ + tile_columns_ - 1) / tile_columns_;
  tiles_down_ = (end_row_ - first_row_ + tile_rows_ - 1) / tile_rows_;
  dirty_.assign(static_cast<std::size_t>(tiles_across_) * static_cast<std::size_t>(tiles_down_),
                false);
}

void GraphicsEncoder::mark_all() { std::fill(dirty_.begin(), dirty_.end(), true); }

void GraphicsEncoder::mark_changes(const PageChanges& changes) {
  for (int y = 0; y < kRows; ++y) {
    const std::uint32_t begin = changes.starts[static_cast<std::size_t>(y)];
    const std::uint32_t end = changes.starts[static_cast<std::size_t>(y) + 1];
    if (begin == end) continue;
    const OutputSpan rows = sharp_span(tables_.rows, y, y);
    if (rows.end <= rows.begin) continue;
    const int top = (picture_.y + rows.begin) / grid_.cell_height;
    const int bottom = (picture_.y + rows.end - 1) / grid_.cell_height;
    for (std::uint32_t i = begin; i < end; ++i) {
      const PageChanges::Span span = changes.spans[i];
      const int from = tables_.column_begins[static_cast<std::size_t>(span.first)];
      const int to = tables_.column_stops[static_cast<std::size_t>(span.last)];
      if (to <= from) continue;
      const int left = (picture_.x + from) / grid_.cell_width;
      const int right = (picture_.x + to - 1) / grid_.cell_width;
      for (int ty = (top - first_row_) / tile_rows_; ty <= (bottom - first_row_) / tile_rows_;
           ++ty) {
        for (int tx = (left - first_column_) / tile_columns_;
             tx <= (right - first_column_) / tile_columns_; ++tx) {
          dirty_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tiles_across_) +
                 static_cast<std::size_t>(tx)] = true;
        }
      }
    }
  }
}

void GraphicsEncoder::encode(const Page& page, std::string& out) {
  if (dirty_.empty()) return;
  const std::size_t start = out.size();
  out += kSyncStart;
  std::uint32_t* picture_area = area_.data() + static_cast<std::size_t>(picture_.y) * area_width_ +
                                static_cast<std::size_t>(picture_.x);
  const auto pitch = static_cast<std::size_t>(area_width_);
  if (whole_) {
    whole_ = false;
    // Clear to black, with the rows where text scrolls as the text cells have them.
    out += "\x1b[0m\x1b[40m\x1b[2J";
    if (kind_ == TerminalGraphics::kKitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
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
    mark_all();
  } else {
    const PageChanges changes = page_changes(shown_, page);
    if (!changes.any()) {
      out.resize(start);
      return;
    }
    mark_changes(changes);
    sharp_scale_changes(page, tables_, changes, picture_area, pitch);
    apply_changes(shown_, page, changes);
  }
  write_tiles(out);
  out += "\x1b[0m";
  move_to(out, std::max(grid_.rows - 1, 0), 0);
  out += kSyncEnd;
}

void GraphicsEncoder::write_tiles(std::string& out) {
  for (int ty = 0; ty < tiles_down_; ++ty) {
    const int row = first_row_ + ty * tile_rows_;
    const int rows = std::min(tile_rows_, end_row_ - row);
    int tx = 0;
    while (tx < tiles_across_) {
      const std::size_t at =
          static_cast<std::size_t>(ty) * static_cast<std::size_t>(tiles_across_) +
          static_cast<std::size_t>(tx);
      if (!dirty_[at]) {
        ++tx;
        continue;
      }
      const int column = first_column_ + tx * tile_columns_;
      if (kind_ == TerminalGraphics::kKitty) {
        // Each tile keeps its own image, which a new one of the same id replaces.
        dirty_[at] = false;
        write_kitty(Tile{column, row, std::min(tile_columns_, end_column_ - column), rows}, at + 1,
                    out);
        ++tx;
        continue;
      }
      // Sixel images only cover: neighbouring changed tiles go in one image, as
      // wide as the terminal allows.
      int last = tx;
      const int widest = std::max(1, limits_.max_width / grid_.cell_width);
      while (last + 1 < tiles_across_ && dirty_[at + static_cast<std::size_t>(last + 1 - tx)] &&
             std::min(end_column_, first_column_ + (last + 2) * tile_columns_) - column <= widest) {
        ++last;
      }
      for (int i = tx; i <= last; ++i) dirty_[at + static_cast<std::size_t>(i - tx)] = false;
      const int end = std::min(end_column_, first_column_ + (last + 1) * tile_columns_);
      write_sixel(Tile{column, row, end - column, rows}, out);
      tx = last + 1;
    }
  }
}

void GraphicsEncoder::write_sixel(const Tile& tile, std::string& out) {
  move_to(out, tile.row, tile.column);
  const int x = tile.column * grid_.cell_width;
  const int y = tile.row * grid_.cell_height;
  append_sixel(
      area_.data() + static_cast<std::size_t>(y) * area_width_ + static_cast<std::size_t>(x),
      tile.columns * grid_.cell_width, tile.rows * grid_.cell_height,
      static_cast<std::size_t>(area_width_), limits_.colour_registers, out);
}

void GraphicsEncoder::write_kitty(const Tile& tile, std::size_t id, std::string& out) {
  const int width = tile.columns * grid_.cell_width;
  const int height = tile.rows * grid_.cell_height;
  const int x = tile.column * grid_.cell_width;
  const int y = tile.row * grid_.cell_height;
  rgb_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  std::uint8_t* to = rgb_.data();
  for (int row = 0; row < height; ++row) {
    const std::uint32_t* from = area_.data() + static_cast<std::size_t>(y + row) * area_width_ +
                                static_cast<std::size_t>(x);
    for (int column = 0; column < width; ++column) {
      *to++ = static_cast<std::uint8_t>(from[column] >> 16);
      *to++ = static_cast<std::uint8_t>(from[column] >> 8);
      *to++ = static_cast<std::uint8_t>(from[column]);
    }
  }
  zlib_.clear();
  append_zlib(rgb_.data(), rgb_.size(), static_cast<std::size_t>(width) * 3, zlib_);
  move_to(out, tile.row, tile.column);
  // Pieces of at most 4096 base64 bytes (3072 bytes); the cursor stays put.
  constexpr std::size_t kPiece = 3072;
  for (std::size_t at = 0; at == 0 || at < zlib_.size(); at += kPiece) {
    const bool first = at == 0;
    const bool more = at + kPiece < zlib_.size();
    out += "\x1b_G";
    if (first) {
      out += "a=T,f=24,o=z,s=";
      append_number(out, width);
      out += ",v=";
      append_number(out, height);
      out += ",i=";
      append_number(out, static_cast<long>(id));
      out += ",p=1,q=2,C=1,";
    }
    out += more ? "m=1;" : "m=0;";
    append_base64(zlib_.data() + at, std::min(kPiece, zlib_.size() - at), out);
    out += "\x1b\\";
  }
}

}  // namespace zeda
