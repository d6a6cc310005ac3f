// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace zeda {

// The program's own 8 x 8 font for text drawn over the picture: eight rows from
// the top, the most significant bit the leftmost pixel. Characters outside the
// printable ASCII range 32 to 126 draw as a blank cell.
const std::array<std::uint8_t, 8>& glyph_8x8(unsigned char c);

}  // namespace zeda
