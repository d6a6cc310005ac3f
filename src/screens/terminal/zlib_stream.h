// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zeda {

// A zlib stream of `bytes`, compressed for pixels: one deflate block with fixed
// codes whose repeats are the pixel before (3 bytes back) and the one above
// (`stride` bytes back), which is most of line art.
void append_zlib(const std::uint8_t* bytes, std::size_t size, std::size_t stride,
                 std::vector<std::uint8_t>& out);

}  // namespace zeda
