// SPDX-License-Identifier: MIT
#include "screens/window/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/keyboard.h"

namespace zeda {
namespace {

// Checks the way from an SDL key press to what the show reads. The table test goes through both
// sdl_key and key_string by way of read_as, and compares the resulting strings; the later tests
// call sdl_key alone and compare the character and scan code before they become a string. A key
// can therefore be missing from the first view and still have a value in the second, as Ctrl+Break
// does.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  int mod;
  std::optional<KeyString> expected;  // nothing: the key is not reported at all
};

// Built from two characters rather than a literal, since the leading zero would end a C string.
// Codes above 127, such as 133 for F11, may turn negative in a signed char but keep their byte,
// and both sides of the comparison are made of chars.
KeyString extended(int scan) { return KeyString{'\0', static_cast<char>(scan)}; }

// What read_key returns for a window key: the mapped PC key through key_string.
std::optional<KeyString> read_as(SDL_Scancode scancode, int mod) {
  // The modifiers arrive as an int because combining two KMOD values with | gives an int in C++,
  // which does not turn back into the enumeration by itself.
  const std::optional<BiosKey> key = sdl_key(scancode, static_cast<SDL_Keymod>(mod));
  // Nothing comes back in two ways: here, when sdl_key has no key to report, and below, when
  // key_string gives nothing for a key that was reported, as for Ctrl+Break. An empty string is a
  // third result, distinct from both, which Alt+Esc expects.
  if (!key) return std::nullopt;
  return key_string(*key);
}

// Several rows pin how states combine: Caps Lock and Shift cancel out on a letter, Shift undoes
// Num Lock on the keypad, and Ctrl wins over Shift, as Alt does.
TEST(SdlKeys, KeysReadAsThePcReportsThem) {
  const KeyCase cases[] = {
      {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, kEnterKey},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, kEnterKey},
      {"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, kEscKey},
      {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, "\b"},
      {"Tab", SDL_SCANCODE_TAB, KMOD_NONE, "\t"},
      {"k", SDL_SCANCODE_K, KMOD_NONE, "k"},
      {"Shift+k", SDL_SCANCODE_K, KMOD_LSHIFT, "K"},
      {"Caps Lock k", SDL_SCANCODE_K, KMOD_CAPS, "K"},
      {"Caps Lock Shift+k", SDL_SCANCODE_K, KMOD_CAPS | KMOD_RSHIFT, "k"},
      {"Caps Lock leaves digits", SDL_SCANCODE_1, KMOD_CAPS, "1"},
      {"Shift+1", SDL_SCANCODE_1, KMOD_LSHIFT, "!"},
      {"Shift+slash", SDL_SCANCODE_SLASH, KMOD_LSHIFT, "?"},
      {"Shift+apostrophe", SDL_SCANCODE_APOSTROPHE, KMOD_RSHIFT, "\""},
      {"Ctrl+a", SDL_SCANCODE_A, KMOD_LCTRL, "\x01"},
      {"Ctrl+c", SDL_SCANCODE_C, KMOD_RCTRL, "\x03"},
      {"Ctrl+z", SDL_SCANCODE_Z, KMOD_LCTRL, "\x1a"},
      {"Ctrl+Shift+c", SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT, "\x03"},
      {"left arrow", SDL_SCANCODE_LEFT, KMOD_NONE, kLeftArrowKey},
      {"right arrow", SDL_SCANCODE_RIGHT, KMOD_NONE, kRightArrowKey},
      {"Shift+left arrow", SDL_SCANCODE_LEFT, KMOD_LSHIFT, kLeftArrowKey},
      {"up arrow", SDL_SCANCODE_UP, KMOD_NONE, extended(72)},
      {"down arrow", SDL_SCANCODE_DOWN, KMOD_NONE, extended(80)},
      {"keypad left, Num Lock off", SDL_SCANCODE_KP_4, KMOD_NONE, kLeftArrowKey},
      {"keypad right, Num Lock off", SDL_SCANCODE_KP_6, KMOD_NONE, kRightArrowKey},
      {"keypad up, Num Lock off", SDL_SCANCODE_KP_8, KMOD_NONE, extended(72)},
      {"keypad 4, Num Lock on", SDL_SCANCODE_KP_4, KMOD_NUM, "4"},
      {"keypad Shift+4, Num Lock on", SDL_SCANCODE_KP_4, KMOD_NUM | KMOD_LSHIFT, kLeftArrowKey},
      {"Home", SDL_SCANCODE_HOME, KMOD_NONE, extended(71)},
      {"End", SDL_SCANCODE_END, KMOD_NONE, extended(79)},
      {"PgUp", SDL_SCANCODE_PAGEUP, KMOD_NONE, extended(73)},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, extended(81)},
      {"Ins", SDL_SCANCODE_INSERT, KMOD_NONE, extended(82)},
      {"Del", SDL_SCANCODE_DELETE, KMOD_NONE, extended(83)},
      {"F1", SDL_SCANCODE_F1, KMOD_NONE, extended(59)},
      {"F10", SDL_SCANCODE_F10, KMOD_NONE, extended(68)},
      {"F11", SDL_SCANCODE_F11, KMOD_NONE, extended(133)},
      {"F12", SDL_SCANCODE_F12, KMOD_NONE, extended(134)},
      {"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, extended(84)},
      {"Alt+q", SDL_SCANCODE_Q, KMOD_LALT, extended(16)},
      {"Alt+m", SDL_SCANCODE_M, KMOD_RALT, extended(50)},
      {"Alt+Shift+q", SDL_SCANCODE_Q, KMOD_LALT | KMOD_LSHIFT, extended(16)},
      // Alt+Esc is an extended key the poll takes and hands on as no key.
      {"Alt+Esc", SDL_SCANCODE_ESCAPE, KMOD_LALT, ""},
      // Ctrl+Break reaches the buffer and read_key skips it.
      {"Ctrl+Break", SDL_SCANCODE_PAUSE, KMOD_LCTRL, std::nullopt},
      {"Pause", SDL_SCANCODE_PAUSE, KMOD_NONE, std::nullopt},
      {"left Shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {"right Ctrl alone", SDL_SCANCODE_RCTRL, KMOD_RCTRL, std::nullopt},
      {"left Alt alone", SDL_SCANCODE_LALT, KMOD_LALT, std::nullopt},
      {"Caps Lock alone", SDL_SCANCODE_CAPSLOCK, KMOD_NONE, std::nullopt},
      {"Ctrl+1, which the PC ignores", SDL_SCANCODE_1, KMOD_LCTRL, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    // A failing row does not stop the loop, so its name is printed to tell which one it was.
    EXPECT_EQ(read_as(c.scancode, c.mod), c.expected) << c.name;
  }
}

// The table above sees Ctrl+Break only as nothing, which would also be the result if the key were
// never mapped. This tells the two apart.
TEST(SdlKeys, CtrlBreakIsTheBreakKey) {
  EXPECT_EQ(sdl_key(SDL_SCANCODE_PAUSE, KMOD_RCTRL), (BiosKey{0, 0}));
}

// Num Lock stays off throughout, since with it on the keypad would give digits instead.
TEST(SdlKeys, SeparateAndKeypadArrowsGiveTheSameKeys) {
  const std::pair<SDL_Scancode, SDL_Scancode> pairs[] = {
      {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8},     {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2},
      {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4},   {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6},
      {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7},   {SDL_SCANCODE_END, SDL_SCANCODE_KP_1},
      {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9}, {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3},
      {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0}, {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD},
  };
  for (const auto& [separate, keypad] : pairs) {
    // The braces turn both enumerators into int, so that the list has a single element type.
    for (const int mod : {int{KMOD_NONE}, int{KMOD_LCTRL}}) {
      // Only equality is asked for: two keys that both give nothing would pass as well. The values
      // of the plain keys are pinned by the table test.
      EXPECT_EQ(sdl_key(separate, static_cast<SDL_Keymod>(mod)),
                sdl_key(keypad, static_cast<SDL_Keymod>(mod)))
          << SDL_GetScancodeName(separate) << " mod " << mod;
    }
  }
}

// The scan codes follow the rows of the keyboard and not the alphabet, so they have to be listed;
// q, at index 16, has 16, and m, at index 12, has 50, as the Alt rows of the table expect.
TEST(SdlKeys, EveryLetterHasItsCodes) {
  // The PC scan codes of a to z, in alphabetical order.
  const int scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) {
    // Stepping from A works because the USB usage IDs number the letters without gaps.
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
    const auto scan = static_cast<std::uint8_t>(scans[i]);
    const auto lower = static_cast<std::uint8_t>('a' + i);
    const auto upper = static_cast<std::uint8_t>('A' + i);
    // Ctrl gives a letter its place in the alphabet: a is 1, c is 3 and z is 26, the \x1a of the
    // table.
    const auto control = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(sdl_key(scancode, KMOD_NONE), (BiosKey{lower, scan})) << lower;
    EXPECT_EQ(sdl_key(scancode, KMOD_LSHIFT), (BiosKey{upper, scan})) << lower;
    EXPECT_EQ(sdl_key(scancode, KMOD_LCTRL), (BiosKey{control, scan})) << lower;
    // With Alt the character code is 0 and the scan code alone tells the letters apart.
    EXPECT_EQ(sdl_key(scancode, KMOD_LALT), (BiosKey{0, scan})) << lower;
  }
}

}  // namespace
}  // namespace zeda
