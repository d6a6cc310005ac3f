// SPDX-License-Identifier: MIT
#include "screens/terminal/sixel_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/display.h"
#include "screens/terminal/terminal_sequences.h"

namespace zeda {

namespace {

using sequences::append_number;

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

// Eight bytes of `at`.
std::uint64_t eight(const std::uint8_t* at) {
  std::uint64_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The sixels of one colour along a band, trailing empty ones left out.
void append_sixel_row(const std::uint8_t* bits, int width, std::string& out) {
  int end = width;
  // Eight sixels at a time through the long stretches, empty or of one value.
  while (end >= 8 && eight(bits + end - 8) == 0) end -= 8;
  while (end > 0 && bits[end - 1] == 0) --end;
  int x = 0;
  while (x < end) {
    const std::uint8_t value = bits[x];
    const std::uint64_t all = value * 0x0101010101010101u;
    int run = 1;
    while (x + run + 8 <= end && eight(bits + x + run) == all) run += 8;
    while (x + run < end && bits[x + run] == value) ++run;
    append_run(out, static_cast<char>(63 + value), run);
    x += run;
  }
}

constexpr std::size_t kMostColours = 4096;
constexpr std::size_t kSlots = 2 * kMostColours + 2;

}  // namespace

SixelScratch::SixelScratch() : slot_colour_(kSlots, ~0u), slot_index_(kSlots) {}

void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, std::string& out) {
  SixelScratch scratch;
  append_sixel(pixels, width, height, pitch, registers, scratch, out);
}

void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, SixelScratch& scratch, std::string& out) {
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
  using Run = SixelScratch::Run;
  std::vector<Run>& all_runs = scratch.runs_;
  std::vector<std::size_t>& runs_begin = scratch.runs_begin_;
  std::vector<std::size_t>& runs_end = scratch.runs_end_;
  std::vector<std::uint32_t>& found = scratch.found_;
  std::vector<long>& covered = scratch.covered_;
  all_runs.clear();
  runs_begin.resize(static_cast<std::size_t>(height) + 1);
  runs_end.resize(static_cast<std::size_t>(height));
  found.clear();
  covered.clear();
  bool clear = false;  // some pixels are left as they are
  bool too_many = false;
  std::vector<std::uint32_t>& slot_colour = scratch.slot_colour_;
  std::vector<std::uint32_t>& slot_index = scratch.slot_index_;
  std::vector<std::uint32_t>& slots_taken = scratch.slots_taken_;
  const auto found_index = [&](std::uint32_t colour) {
    std::size_t slot = (colour * 2654435761u) % kSlots;
    while (slot_colour[slot] != ~0u) {
      if (slot_colour[slot] == colour) return static_cast<std::size_t>(slot_index[slot]);
      slot = slot + 1 == kSlots ? 0 : slot + 1;
    }
    slot_colour[slot] = colour;
    slot_index[slot] = static_cast<std::uint32_t>(found.size());
    slots_taken.push_back(static_cast<std::uint32_t>(slot));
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
      // Eight, then two pixels at a time through the long runs.
      std::uint64_t pair = colour;
      pair |= pair << 32;
      while (end + 8 <= w) {
        std::uint64_t next[4];
        std::memcpy(next, row + end, sizeof next);
        if (((next[0] ^ pair) | (next[1] ^ pair) | (next[2] ^ pair) | (next[3] ^ pair)) != 0) break;
        end += 8;
      }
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
  std::vector<std::uint32_t>& own = scratch.own_;
  own.clear();
  for (const std::uint32_t colour : kPalette) {
    if (too_many || std::find(found.begin(), found.end(), colour) != found.end()) {
      own.push_back(colour);
    }
  }
  if (own.empty()) own.assign(kPalette.begin(), kPalette.end());
  std::vector<std::uint32_t>& palette = scratch.palette_;
  std::vector<long>& weight = scratch.weight_;  // the pixels of each register
  palette.clear();
  weight.clear();
  const auto register_of = [&](std::uint32_t colour) {
    if (mapped) colour = nearest_colour(colour, own);
    const auto at = std::find(palette.begin(), palette.end(), colour);
    if (at != palette.end()) return static_cast<std::uint8_t>(at - palette.begin());
    palette.push_back(colour);
    weight.push_back(0);
    return static_cast<std::uint8_t>(palette.size() - 1);
  };
  std::vector<std::uint8_t>& register_of_found = scratch.register_of_found_;
  register_of_found.clear();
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
  for (const std::uint32_t slot : slots_taken) slot_colour[slot] = ~0u;
  slots_taken.clear();
  std::string& body = scratch.body_;
  body.clear();
  std::vector<std::uint8_t>& bits = scratch.bits_;
  std::vector<std::uint32_t>& lowest = scratch.lowest_;
  std::vector<std::uint32_t>& highest = scratch.highest_;
  std::vector<std::uint8_t>& present = scratch.present_;
  constexpr std::uint32_t kNone = ~0u;  // a register with no sixels along the band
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
      if (bits.size() < palette.size() * w) bits.resize(palette.size() * w, 0);
      if (lowest.size() < palette.size()) {
        lowest.resize(palette.size(), kNone);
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
      lowest[index] = kNone;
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

}  // namespace zeda
