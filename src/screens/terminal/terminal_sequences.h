// SPDX-License-Identifier: MIT
// The terminal control sequences both encoders write: numbers, cursor moves and
// the synchronized update that makes a picture appear at once.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace zeda::sequences {

// Begins and ends a synchronized update: the terminal shows what comes between at once.
inline constexpr std::string_view kSyncStart = "\x1b[?2026h";
inline constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// The rows at the bottom where text written during the show scrolls.
inline constexpr int kTextRows = 3;

inline void append_number(std::string& out, long value) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, end);
}

// The cursor to a cell (from 0, 0), both numbers written.
inline void move_to(std::string& out, int row, int column) {
  out += "\x1b[";
  append_number(out, row + 1);
  out.push_back(';');
  append_number(out, column + 1);
  out.push_back('H');
}

// The cursor to a cell in the fewest bytes: the first row and column go without.
inline void move_to_shortest(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row > 0 || column > 0) append_number(out, row + 1);
  if (column > 0) {
    out.push_back(';');
    append_number(out, column + 1);
  }
  out.push_back('H');
}

}  // namespace zeda::sequences
