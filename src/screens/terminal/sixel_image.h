// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeda {

// The colour of a pixel that append_sixel leaves as it is.
constexpr std::uint32_t kSixelClear = 0xFF000000u;

// One sixel image of `width` x `height` 0xRRGGBB pixels, rows `pitch` apart: its
// colours become registers (at most `registers`; beyond that each pixel takes the
// nearest of the picture's 16 colours), and every pixel is painted but those of
// kSixelClear, which the terminal leaves as they are.
void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, std::string& out);

}  // namespace zeda
