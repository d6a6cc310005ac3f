// SPDX-License-Identifier: MIT
#include "screens/terminal/base64.h"

namespace zeda {

void append_base64(const std::uint8_t* bytes, std::size_t size, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes make 24 bits, cut into four digits of six: 0x4D 0x61 0x6E gives 19, 22, 5, 46,
    // "TWFu".
    const std::uint32_t word = (std::uint32_t{bytes[i]} << 16) |
                               (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    out.push_back(kDigits[word >> 18]);
    out.push_back(kDigits[(word >> 12) & 63u]);
    out.push_back(kDigits[(word >> 6) & 63u]);
    out.push_back(kDigits[word & 63u]);
  }
  // One or two bytes left over are padded with zero bits and '=': 0x4D alone gives "TQ==", 0x4D
  // 0x61 gives "TWE=". A size divisible by three adds nothing here.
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

}  // namespace zeda
