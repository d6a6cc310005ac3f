// SPDX-License-Identifier: MIT
#include "pc/font8x8.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace zeda {
namespace {

using Glyph = std::array<std::uint8_t, 8>;

constexpr Glyph kBlank{};

// The glyph as rows of '#' and '.', for failure messages.
std::string picture_of(const Glyph& glyph) {
  std::string text;
  for (const std::uint8_t bits : glyph) {
    for (int x = 0; x < 8; ++x) text += (bits & (0x80u >> x)) ? '#' : '.';
    text += '\n';
  }
  return text;
}

TEST(Font8x8, EveryPrintableGlyphButSpaceHasInk) {
  EXPECT_EQ(glyph_8x8(' '), kBlank);
  for (unsigned c = 33; c <= 126; ++c) {
    EXPECT_NE(glyph_8x8(static_cast<unsigned char>(c)), kBlank) << "'" << char(c) << "' is blank";
  }
}

TEST(Font8x8, OnlyTheUnderscoreLightsTheSpacingColumn) {
  // Column 7 keeps characters apart; the underscore fills it so a run of them joins.
  for (unsigned c = 32; c <= 126; ++c) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    std::uint8_t spacing = 0;
    for (const std::uint8_t bits : glyph) spacing |= bits & 0x01u;
    EXPECT_EQ(spacing != 0, c == '_') << "'" << char(c) << "'\n" << picture_of(glyph);
  }
}

TEST(Font8x8, OnlyDescendersReachTheBottomRow) {
  // Capitals, digits and small letters stand on row 6; g j p q y hang into row 7.
  const std::string_view descenders = "gjpqy";
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (const char c : letters) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    const bool descends = descenders.find(c) != std::string_view::npos;
    EXPECT_EQ(glyph[7] != 0, descends) << "'" << c << "'\n" << picture_of(glyph);
    EXPECT_NE(glyph[6], 0) << "'" << c << "' does not reach the baseline\n" << picture_of(glyph);
  }
}

TEST(Font8x8, AllGlyphsAreDistinct) {
  std::set<Glyph> seen;
  for (unsigned c = 32; c <= 126; ++c) {
    const Glyph& glyph = glyph_8x8(static_cast<unsigned char>(c));
    EXPECT_TRUE(seen.insert(glyph).second) << "'" << char(c) << "' repeats an earlier glyph\n"
                                           << picture_of(glyph);
  }
  EXPECT_EQ(seen.size(), 95u);
}

TEST(Font8x8, CharactersOutsideThePrintableRangeAreBlank) {
  for (const unsigned c : {0u, 9u, 10u, 13u, 27u, 31u, 127u, 128u, 176u, 219u, 255u}) {
    EXPECT_EQ(glyph_8x8(static_cast<unsigned char>(c)), kBlank) << "character " << c;
  }
}

}  // namespace
}  // namespace zeda
