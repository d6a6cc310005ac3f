/*
 * Gives the same blank glyph, eight zero bytes, for every character.
 */
#include "services/font8x8.h"

namespace zeda {

const std::array<std::uint8_t, 8>& glyph_8x8(unsigned char) {
  static constexpr std::array<std::uint8_t, 8> kBlank{};
  return kBlank;
}

}  // namespace zeda
