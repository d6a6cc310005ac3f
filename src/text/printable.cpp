// SPDX-License-Identifier: MIT
#include "text/printable.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace zeda {

std::string printable(std::string_view text) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The length and code point of a well-formed UTF-8 sequence, or length 0.
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      code = lead & (0x7Fu >> length);
      for (std::size_t i = 1; i < length; ++i) {
        const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
        if ((next & 0xC0) != 0x80) {
          length = 0;
          break;
        }
        code = (code << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and what lies beyond U+10FFFF are no characters.
      static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      if (length != 0 &&
          (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
        length = 0;
      }
    }
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (length != 0 && !control) {
      line.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A byte of no character, or the bytes of a control character, one by one.
    for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + i]));
      line += escaped;
    }
    at += std::max<std::size_t>(length, 1);
  }
  return line;
}

}  // namespace zeda
