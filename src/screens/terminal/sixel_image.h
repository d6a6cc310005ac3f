// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zeda {

// The colour of a pixel that append_sixel leaves as it is.
constexpr std::uint32_t kSixelClear = 0xFF000000u;

// One sixel image of `width` x `height` 0xRRGGBB pixels, rows `pitch` apart: its
// colours become registers (at most `registers`; beyond that each pixel takes the
// nearest of the picture's 16 colours), and every pixel is painted but those of
// kSixelClear, which the terminal leaves as they are.
void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, std::string& out);

// The buffers append_sixel works in, kept by a caller that writes many images so
// that they are not made again for each.
class SixelScratch {
 public:
  SixelScratch();

 private:
  friend void append_sixel(const std::uint32_t*, int, int, std::size_t, int, SixelScratch&,
                           std::string&);
  struct Run {
    std::uint32_t first;
    std::uint32_t end;
    std::uint32_t colour;  // 0xRRGGBB, then the register
  };
  std::vector<Run> runs_;
  std::vector<std::size_t> runs_begin_;
  std::vector<std::size_t> runs_end_;
  std::vector<std::uint32_t> found_;
  std::vector<long> covered_;
  // An open-addressed table from colour to its index among `found_`, and the slots
  // taken, which are emptied again after each image.
  std::vector<std::uint32_t> slot_colour_;
  std::vector<std::uint32_t> slot_index_;
  std::vector<std::uint32_t> slots_taken_;
  std::vector<std::uint32_t> own_;
  std::vector<std::uint32_t> palette_;
  std::vector<long> weight_;
  std::vector<std::uint8_t> register_of_found_;
  std::string body_;
  // A band's sixels for each register, all zero between images, and where each
  // register's lie along the band.
  std::vector<std::uint8_t> bits_;
  std::vector<std::uint32_t> lowest_;
  std::vector<std::uint32_t> highest_;  // past the last
  std::vector<std::uint8_t> present_;
};

// The same, in `scratch`'s buffers.
void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, SixelScratch& scratch, std::string& out);

}  // namespace zeda
