// SPDX-License-Identifier: MIT
#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zeda {
namespace {

// What is no UTF-8 character is shown byte by byte; characters of every length stay.
TEST(Printable, EscapesControlsAndBytesOfNoCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xc3\xa9.gif", "caf\xc3\xa9.gif"},                              // é, two bytes
      {"\xe2\x82\xac \xf0\x9f\x8e\x9e", "\xe2\x82\xac \xf0\x9f\x8e\x9e"},  // three and four
      {"a\x80z", "a\\x80z"},                         // a lone continuation byte
      {"\xc0\xafx", "\\xC0\\xAFx"},                  // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xe2\x82", "\\xE2\\x82"},                    // cut short at the end
      {"\xc3(", "\\xC3("},                           // cut short by an ASCII byte
      {"\xc2\x85", "\\xC2\\x85"},                    // U+0085, a C1 control
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, the first after C1
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(printable(text), expected) << expected;
}

}  // namespace
}  // namespace zeda
