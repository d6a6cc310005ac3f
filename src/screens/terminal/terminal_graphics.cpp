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
// A part of the picture small enough to hold few blends: sixel images are not split
// below it for their colours.
constexpr ScaleRect kSmallestSplit{0, 0, 96, 48};
// The id of the kitty graphics query's test image.
constexpr std::string_view kQueryId = "31";
// The id of the test image of the question whether images are edited.
constexpr std::string_view kEditQueryId = "32";

void append_number(std::string& out, long value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// The cursor to a cell, in the fewest bytes: the first row and column go without.
void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row > 0 || column > 0) append_number(out, row + 1);
  if (column > 0) {
    out.push_back(';');
    append_number(out, column + 1);
  }
  out.push_back('H');
}

// The numbers of `text` ("62;4;22"), separated by ';'; empty pieces count as 0.
std::vector<long> numbers_of(std::string_view text) {
  std::vector<long> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    long value = 0;
    std::from_chars(text.data() + start, text.data() + end, value);
    values.push_back(value);
    if (end >= text.size()) return values;
    start = end + 1;
  }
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

std::string graphics_question(bool kitty) {
  std::string question;
  if (kitty) {
    // A 1 x 1 test image that is only checked, never kept.
    question += "\x1b_Gi=";
    question += kQueryId;
    question += ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  }
  question += "\x1b[?1;1;0S";  // sixel colour registers
  question += "\x1b[?2;1;0S";  // the largest sixel image
  question += "\x1b[14t";      // the text area in pixels
  question += "\x1b[16t";      // a cell in pixels
  question += "\x1b[c";        // primary device attributes
  return question;
}

bool is_device_attributes(std::string_view answer) {
  return answer.size() >= 3 && answer.substr(0, 2) == "[?" && answer.back() == 'c';
}

TerminalAnswers read_answers(const std::vector<std::string>& answers) {
  TerminalAnswers read;
  for (const std::string& answer : answers) {
    const std::string_view text = answer;
    if (is_device_attributes(text)) {
      read.answered = true;
      const std::vector<long> values = numbers_of(text.substr(2, text.size() - 3));
      // The first number is the terminal's class; the others are its features.
      read.sixel = std::find(values.begin() + 1, values.end(), 4) != values.end();
    } else if (text.starts_with("_G")) {
      // "_Gi=31;OK", or an error such as "_Gi=31;ENOTSUPPORTED:...".
      const std::size_t semicolon = text.find(';');
      const std::string_view keys = text.substr(2, semicolon - 2);
      read.kitty = read.kitty || (semicolon != std::string_view::npos &&
                                  keys.find(std::string("i=") + std::string(kQueryId)) !=
                                      std::string_view::npos &&
                                  text.substr(semicolon + 1) == "OK");
    } else if (text.starts_with("[?") && text.back() == 'S') {
      const std::vector<long> values = numbers_of(text.substr(2, text.size() - 3));
      // Item ; status (0: done) ; values.
      if (values.size() >= 3 && values[1] == 0) {
        if (values[0] == 1) read.colour_registers = static_cast<int>(values[2]);
        if (values[0] == 2 && values.size() >= 4) {
          read.max_width = static_cast<int>(values[2]);
          read.max_height = static_cast<int>(values[3]);
        }
      }
    } else if (text.starts_with("[") && text.back() == 't') {
      const std::vector<long> values = numbers_of(text.substr(1, text.size() - 2));
      if (values.size() == 3 && values[1] > 0 && values[2] > 0) {
        if (values[0] == 4) {
          read.pixel_height = static_cast<int>(values[1]);
          read.pixel_width = static_cast<int>(values[2]);
        } else if (values[0] == 6) {
          read.cell_height = static_cast<int>(values[1]);
          read.cell_width = static_cast<int>(values[2]);
        }
      }
    }
  }
  return read;
}

bool inside_multiplexer(const char* tmux, const char* term) {
  if (tmux && *tmux) return true;
  const std::string_view name = term ? term : "";
  return name.starts_with("screen") || name.starts_with("tmux");
}

TerminalGraphics choose_graphics(GraphicsChoice choice, const TerminalAnswers& answers,
                                 bool multiplexer, bool pixels_known) {
  switch (choice) {
    case GraphicsChoice::kText:
      return TerminalGraphics::kText;
    case GraphicsChoice::kSixel:
      return TerminalGraphics::kSixel;
    case GraphicsChoice::kKitty:
      return TerminalGraphics::kKitty;
    case GraphicsChoice::kAuto:
      break;
  }
  if (multiplexer || !pixels_known) return TerminalGraphics::kText;
  if (answers.kitty) return TerminalGraphics::kKitty;
  if (answers.sixel) return TerminalGraphics::kSixel;
  return TerminalGraphics::kText;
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
  bool clear = false;  // some pixels are left as they are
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
      if (colour == kSixelClear) {
        clear = true;
      } else {
        all_runs.push_back(
            {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(end), colour});
      }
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
  // The register painted across every band first, unless some pixels are to be left.
  const int base =
      clear || weight.empty()
          ? (clear ? -1 : 0)
          : static_cast<int>(std::max_element(weight.begin(), weight.end()) - weight.begin());

  // Pixel aspect 1:1, zero sixels leave what is there.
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
    bool painted = base >= 0;
    if (painted) {
      body.push_back('#');
      append_number(body, base);
      append_run(body, static_cast<char>(63 + (1 << rows) - 1), width);
    }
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
      if (painted) body.push_back('$');
      painted = true;
      body.push_back('#');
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

std::string kitty_edit_question() {
  std::string question = "\x1b_Ga=t,i=";
  question += kEditQueryId;
  question += ",s=1,v=1,f=24,t=d,q=2;AAAA\x1b\\\x1b_Ga=f,r=1,i=";
  question += kEditQueryId;
  question += ",x=0,y=0,s=1,v=1,f=24;AAAA\x1b\\\x1b_Ga=d,d=I,i=";
  question += kEditQueryId;
  question += ",q=2\x1b\\";
  return question;
}

bool kitty_edits_answered(const std::vector<std::string>& answers) {
  const std::string prefix = "_Gi=" + std::string(kEditQueryId);
  for (const std::string& answer : answers) {
    const std::string_view text = answer;
    if (text.substr(0, prefix.size()) != prefix || text.size() <= prefix.size()) continue;
    const char after = text[prefix.size()];
    if ((after == ';' || after == ',') && text.ends_with(";OK")) return true;
  }
  return false;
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
  const std::size_t size =
      static_cast<std::size_t>(area_width_) * static_cast<std::size_t>(area_height_);
  area_.assign(size, 0);
  paint_.assign(kind == TerminalGraphics::kSixel ? size : 0, 0);
  held_.clear();
  displayed_ = -1;
  whole_bytes_ = 0;
}

void GraphicsEncoder::release(std::string& out) {
  out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  // Images not placed are not among those on the screen.
  for (int id = 1; id <= kHeldImages; ++id) {
    out += "\x1b_Ga=d,d=I,i=";
    append_number(out, id);
    out += ",q=2\x1b\\";
  }
}

namespace {

// Whether `pixels` hold more than `most` colours (those left clear aside).
bool more_colours_than(const std::vector<std::uint32_t>& pixels, int most) {
  constexpr std::size_t kSlots = 1024;
  std::array<std::uint32_t, kSlots> slots;
  slots.fill(kSixelClear);
  int count = 0;
  std::uint32_t previous = kSixelClear;
  for (const std::uint32_t colour : pixels) {
    if (colour == previous) continue;
    previous = colour;
    if (colour == kSixelClear) continue;
    std::size_t slot = (colour * 2654435761u) % kSlots;
    while (slots[slot] != kSixelClear && slots[slot] != colour) slot = (slot + 1) % kSlots;
    if (slots[slot] == colour) continue;
    slots[slot] = colour;
    if (++count > most || count >= static_cast<int>(kSlots / 2)) return true;
  }
  return false;
}

// How many pixels differ between two pages.
long differing(const Page& a, const Page& b) {
  long count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

}  // namespace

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
  image_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::size_t from =
        static_cast<std::size_t>(y0 + y) * pitch + static_cast<std::size_t>(x0);
    std::uint32_t* to =
        image_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      to[x] = paint_[from + x] != 0 ? area_[from + x] : kSixelClear;
    }
  }
  // More colours than registers (the blends of a large part of the picture): the
  // halves, each with its own registers, so that the blends stay as they are, down
  // to a small part. With no more registers than the picture's own colours, the
  // blends take those colours in any part.
  const int columns = (x1 - x0 + cw - 1) / cw;
  const int rows = (y1 - y0 + ch - 1) / ch;
  const bool large = width > kSmallestSplit.w || height > kSmallestSplit.h;
  if (limits_.colour_registers > static_cast<int>(kPalette.size()) && large &&
      (columns > 1 || rows > 1) && more_colours_than(image_, limits_.colour_registers)) {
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
  move_to(out, y0 / ch, x0 / cw);
  append_sixel(image_.data(), width, height, static_cast<std::size_t>(width),
               limits_.colour_registers, out);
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
  move_to(out, std::max(grid_.rows - 1, 0), 0);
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
      for (std::size_t x = 0; x < static_cast<std::size_t>(rect.w); ++x, ++at) {
        if (!changed_only || before_[at] != area_[row + x]) paint_[row + x] = 1;
      }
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

void GraphicsEncoder::write_kitty(const Page& page, std::string& out) {
  if (held_.empty()) {
    held_.push_back(Held{page, 1, 0});
    kitty_transmit(held_.front(), out);
    kitty_show(0, true, out);
    return;
  }
  std::size_t best = 0;
  long fewest = -1;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const long count = differing(held_[i].page, page);
    if (fewest < 0 || count < fewest) {
      fewest = count;
      best = i;
    }
  }
  if (fewest == 0) {
    kitty_show(best, false, out);
    return;
  }
  const bool room = held_.size() < static_cast<std::size_t>(kHeldImages);
  changed_rects(page_changes(held_[best].page, page), rects_);
  // An edit sends each rectangle's pixels as base64 RGB, with its command.
  std::size_t edit_bytes = 0;
  for (const Rect& rect : rects_) {
    edit_bytes += static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 4 + 64;
  }
  const auto transmit_into = [&](std::size_t index) {
    held_[index].page = page;
    kitty_transmit(held_[index], out);
    kitty_show(index, true, out);
  };
  if (room && (!limits_.kitty_edits || edit_bytes * 4 > whole_bytes_)) {
    // A new image where edits cost more than a quarter of one: what is held stays
    // for the pictures it is near.
    held_.push_back(Held{page, static_cast<int>(held_.size()) + 1, 0});
    transmit_into(held_.size() - 1);
  } else if (!limits_.kitty_edits) {
    transmit_into(best);
  } else if (edit_bytes > whole_bytes_) {
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < held_.size(); ++i) {
      if (held_[i].used < held_[oldest].used) oldest = i;
    }
    transmit_into(oldest);
  } else {
    held_[best].page = page;
    kitty_edit(held_[best], rects_, out);
    kitty_show(best, false, out);
  }
}

std::size_t GraphicsEncoder::fill_rgb(const Rect& rect, bool compress) {
  rgb_.resize(static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 3);
  std::uint8_t* to = rgb_.data();
  for (int row = 0; row < rect.h; ++row) {
    const std::uint32_t* from = area_.data() +
                                static_cast<std::size_t>(picture_.y + rect.y + row) * area_width_ +
                                static_cast<std::size_t>(picture_.x + rect.x);
    for (int column = 0; column < rect.w; ++column) {
      *to++ = static_cast<std::uint8_t>(from[column] >> 16);
      *to++ = static_cast<std::uint8_t>(from[column] >> 8);
      *to++ = static_cast<std::uint8_t>(from[column]);
    }
  }
  if (!compress) return rgb_.size();
  zlib_.clear();
  append_zlib(rgb_.data(), rgb_.size(), static_cast<std::size_t>(rect.w) * 3, zlib_);
  return zlib_.size();
}

void GraphicsEncoder::kitty_data(std::string_view keys, const std::uint8_t* bytes, std::size_t size,
                                 std::string& out) {
  // Pieces of at most 4096 base64 bytes (3072 bytes).
  constexpr std::size_t kPiece = 3072;
  for (std::size_t at = 0; at == 0 || at < size; at += kPiece) {
    const bool more = at + kPiece < size;
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out.push_back(',');
    }
    out += more ? "m=1;" : "m=0;";
    append_base64(bytes + at, std::min(kPiece, size - at), out);
    out += "\x1b\\";
  }
}

void GraphicsEncoder::kitty_transmit(const Held& held, std::string& out) {
  const std::size_t before = out.size();
  fill_rgb(Rect{0, 0, picture_.w, picture_.h}, true);
  std::string keys = "a=t,f=24,o=z,s=";
  append_number(keys, picture_.w);
  keys += ",v=";
  append_number(keys, picture_.h);
  keys += ",i=";
  append_number(keys, held.id);
  keys += ",q=2";
  kitty_data(keys, zlib_.data(), zlib_.size(), out);
  whole_bytes_ = out.size() - before;
}

void GraphicsEncoder::kitty_edit(const Held& held, const std::vector<Rect>& rects,
                                 std::string& out) {
  for (const Rect& rect : rects) {
    // Compressed only where that pays for itself.
    const std::size_t raw = static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 3;
    const bool compress = raw >= 3072 && fill_rgb(rect, true) * 5 < raw * 4;
    if (!compress) fill_rgb(rect, false);
    std::string keys = "a=f,r=1,i=";
    append_number(keys, held.id);
    keys += ",x=";
    append_number(keys, rect.x);
    keys += ",y=";
    append_number(keys, rect.y);
    keys += ",s=";
    append_number(keys, rect.w);
    keys += ",v=";
    append_number(keys, rect.h);
    keys += compress ? ",f=24,o=z,q=2" : ",f=24,q=2";
    if (compress) {
      kitty_data(keys, zlib_.data(), zlib_.size(), out);
    } else {
      kitty_data(keys, rgb_.data(), rgb_.size(), out);
    }
  }
}

void GraphicsEncoder::kitty_show(std::size_t index, bool sent, std::string& out) {
  Held& held = held_[index];
  held.used = ++uses_;
  // The placement stays through an edit; an image sent anew is placed anew.
  const auto shown = static_cast<int>(index);
  if (displayed_ == shown && !sent) return;
  if (displayed_ >= 0 && displayed_ != shown) {
    out += "\x1b_Ga=d,d=i,i=";
    append_number(out, held_[static_cast<std::size_t>(displayed_)].id);
    out += ",q=2\x1b\\";
  }
  displayed_ = shown;
  const int cw = grid_.cell_width;
  const int ch = grid_.cell_height;
  move_to(out, picture_.y / ch, picture_.x / cw);
  out += "\x1b_Ga=p,i=";
  append_number(out, held.id);
  out += ",p=1,";
  // The picture's offset into its first cell, where it has one.
  if (picture_.x % cw > 0) {
    out += "X=";
    append_number(out, picture_.x % cw);
    out.push_back(',');
  }
  if (picture_.y % ch > 0) {
    out += "Y=";
    append_number(out, picture_.y % ch);
    out.push_back(',');
  }
  out += "C=1,q=2\x1b\\";
}

}  // namespace zeda
