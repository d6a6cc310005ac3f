// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

namespace zeda {

constexpr int kColumns = 320;
constexpr int kRows = 200;

// One page of the graphics mode: colour indices 0 to 15, row by row, row 0 at the top.
using Page = std::array<std::uint8_t, kColumns * kRows>;

// The standard 16 RGBI colours as 0xRRGGBB, in colour-index order.
inline constexpr std::array<std::uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace zeda
