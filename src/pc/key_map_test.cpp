// SPDX-License-Identifier: MIT
#include "pc/key_map.h"

#include <gtest/gtest.h>

#include <optional>

namespace zeda {
namespace {

using U = KeyUsage;

// Checks pc_key, which turns a physical key and the modifiers held with it into a character code
// and scan code, or into nothing. A table pins single keys and combinations, a loop runs the whole
// alphabet through five modifier states, and a last test compares pc_key with itself for keys that
// should agree. The constants and the key helper below are all the tests share. No test changes
// any state, so they can run in any order.
constexpr KeyModifiers kNone{};
// Each of these sets one flag and leaves the others false through the member defaults.
// Combinations are written out in the rows, where the flags must follow the order of KeyModifiers'
// members.
constexpr KeyModifiers kShift{.shift = true};
constexpr KeyModifiers kCtrl{.ctrl = true};
constexpr KeyModifiers kAlt{.alt = true};
constexpr KeyModifiers kCaps{.caps_lock = true};
constexpr KeyModifiers kNum{.num_lock = true};

// Gives an optional, so that it compares directly with what pc_key returns. The parameters are
// ints so that rows can mix character literals, numbers and sums such as 'A' + i; the casts are
// needed because braces refuse a narrowing conversion. Values must fit in a byte: 0xE0 does, 256
// would become 0.
constexpr std::optional<BiosKey> key(int code, int scan) {
  return BiosKey{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(scan)};
}
// Not the same as key(0, 0): Ctrl+Break is a reported key whose two codes are zero, while this
// means that no key was reported. The comparison tells them apart.
constexpr std::optional<BiosKey> kNoKey = std::nullopt;

// The character code and scan code the PC keyboard service reports for each key
// and combination, or nothing where it reported none.
TEST(PcKey, ReportsThePcKeyboardServicesCodes) {
  const struct {
    const char* name;
    // Some rows cast a bare number, such as 224, to reach keys the enum does not name. The enum's
    // fixed underlying type makes such values valid, and pc_key must answer them with nothing.
    KeyUsage usage;
    // Shift reverses a lock rather than adding to it. Caps Lock with Shift gives 'k' again, and
    // Num Lock with Shift turns keypad 4 back into the arrow, {0, 75}.
    KeyModifiers modifiers;
    // Function keys have a scan code for each modifier: F1 goes from 59 to 84 with Shift, 94 with
    // Ctrl and 104 with Alt. F11 and F12 lie outside that run, at 133 and 134, so neither can be
    // computed from F10's 68.
    std::optional<BiosKey> expected;
  } cases[] = {
      {"Enter", U::kReturn, kNone, key(13, 28)},
      {"Ctrl+Enter", U::kReturn, kCtrl, key(10, 28)},
      {"keypad Enter", U::kKeypadEnter, kNone, key(13, 0xE0)},
      {"Esc", U::kEscape, kNone, key(27, 1)},
      {"Alt+Esc", U::kEscape, kAlt, key(0, 1)},
      {"Backspace", U::kBackspace, kNone, key(8, 14)},
      {"Ctrl+Backspace", U::kBackspace, kCtrl, key(0x7F, 14)},
      {"Tab", U::kTab, kNone, key(9, 15)},
      {"Shift+Tab", U::kTab, kShift, key(0, 15)},
      {"Space", U::kSpace, kNone, key(' ', 57)},
      {"k", U::kK, kNone, key('k', 37)},
      {"Shift+k", U::kK, kShift, key('K', 37)},
      {"Caps Lock k", U::kK, kCaps, key('K', 37)},
      {"Caps Lock Shift+k", U::kK, {.shift = true, .caps_lock = true}, key('k', 37)},
      {"Caps Lock leaves digits", U::k1, kCaps, key('1', 2)},
      {"Num Lock leaves letters", U::kK, kNum, key('k', 37)},
      {"Shift+1", U::k1, kShift, key('!', 2)},
      {"Shift+9", U::k9, kShift, key('(', 10)},
      {"0", U::k0, kNone, key('0', 11)},
      {"Shift+0", U::k0, kShift, key(')', 11)},
      {"Ctrl+1, which the PC ignores", U::k1, kCtrl, kNoKey},
      {"Ctrl+2", U::k2, kCtrl, key(0, 3)},
      {"Ctrl+6", U::k6, kCtrl, key(0x1E, 7)},
      {"Alt+1", U::k1, kAlt, key(0, 120)},
      {"Shift+minus", U::kMinus, kShift, key('_', 12)},
      {"equals", U::kEquals, kNone, key('=', 13)},
      {"left bracket", U::kLeftBracket, kNone, key('[', 26)},
      {"Shift+right bracket", U::kRightBracket, kShift, key('}', 27)},
      {"backslash", U::kBackslash, kNone, key('\\', 43)},
      {"Shift+semicolon", U::kSemicolon, kShift, key(':', 39)},
      {"Shift+apostrophe", U::kApostrophe, kShift, key('"', 40)},
      {"grave", U::kGrave, kNone, key('`', 41)},
      {"Shift+comma", U::kComma, kShift, key('<', 51)},
      {"period", U::kPeriod, kNone, key('.', 52)},
      {"Shift+slash", U::kSlash, kShift, key('?', 53)},
      {"Ctrl+a", U::kA, kCtrl, key(1, 30)},
      {"Ctrl+c", U::kC, kCtrl, key(3, 46)},
      {"Ctrl+z", U::kZ, kCtrl, key(26, 44)},
      {"Ctrl+Shift+c", U::kC, {.shift = true, .ctrl = true}, key(3, 46)},
      {"Alt+q", U::kQ, kAlt, key(0, 16)},
      {"Alt+m", U::kM, kAlt, key(0, 50)},
      {"Alt+Shift+q", U::kQ, {.shift = true, .alt = true}, key(0, 16)},
      {"Alt before Ctrl", U::kQ, {.ctrl = true, .alt = true}, key(0, 16)},
      {"left arrow", U::kLeft, kNone, key(0, 75)},
      {"right arrow", U::kRight, kNone, key(0, 77)},
      {"Shift+left arrow", U::kLeft, kShift, key(0, 75)},
      {"up arrow", U::kUp, kNone, key(0, 72)},
      {"down arrow", U::kDown, kNone, key(0, 80)},
      {"Ctrl+left arrow", U::kLeft, kCtrl, key(0, 115)},
      {"Alt+up arrow", U::kUp, kAlt, key(0, 152)},
      {"Home", U::kHome, kNone, key(0, 71)},
      {"End", U::kEnd, kNone, key(0, 79)},
      {"PgUp", U::kPageUp, kNone, key(0, 73)},
      {"PgDn", U::kPageDown, kNone, key(0, 81)},
      {"Ins", U::kInsert, kNone, key(0, 82)},
      {"Del", U::kDelete, kNone, key(0, 83)},
      {"keypad left, Num Lock off", U::kKeypad4, kNone, key(0, 75)},
      {"keypad right, Num Lock off", U::kKeypad6, kNone, key(0, 77)},
      {"keypad up, Num Lock off", U::kKeypad8, kNone, key(0, 72)},
      {"keypad 5, Num Lock off", U::kKeypad5, kNone, key(0, 76)},
      {"keypad Shift+4, Num Lock off", U::kKeypad4, kShift, key('4', 75)},
      {"keypad 4, Num Lock on", U::kKeypad4, kNum, key('4', 75)},
      {"keypad Shift+4, Num Lock on", U::kKeypad4, {.shift = true, .num_lock = true}, key(0, 75)},
      {"keypad 9, Num Lock on", U::kKeypad9, kNum, key('9', 73)},
      {"keypad 0, Num Lock on", U::kKeypad0, kNum, key('0', 82)},
      {"keypad period, Num Lock on", U::kKeypadPeriod, kNum, key('.', 83)},
      {"Caps Lock leaves the keypad", U::kKeypad4, kCaps, key(0, 75)},
      {"Alt+keypad 4, a digit of a code", U::kKeypad4, kAlt, kNoKey},
      {"keypad slash", U::kKeypadDivide, kNone, key('/', 0xE0)},
      {"Ctrl+keypad slash", U::kKeypadDivide, kCtrl, key(0, 149)},
      {"keypad star", U::kKeypadMultiply, kNone, key('*', 55)},
      {"keypad minus", U::kKeypadMinus, kNone, key('-', 74)},
      {"keypad plus", U::kKeypadPlus, kNone, key('+', 78)},
      {"F1", U::kF1, kNone, key(0, 59)},
      {"Shift+F1", U::kF1, kShift, key(0, 84)},
      {"Ctrl+F1", U::kF1, kCtrl, key(0, 94)},
      {"Alt+F1", U::kF1, kAlt, key(0, 104)},
      {"F10", U::kF10, kNone, key(0, 68)},
      {"F11", U::kF11, kNone, key(0, 133)},
      {"F12", U::kF12, kNone, key(0, 134)},
      {"Shift+F12", U::kF12, kShift, key(0, 136)},
      {"Alt+F12", U::kF12, kAlt, key(0, 140)},
      {"Ctrl+Break", U::kPause, kCtrl, key(0, 0)},
      {"Ctrl+Scroll Lock, the first PCs' break", U::kScrollLock, kCtrl, key(0, 0)},
      {"Pause", U::kPause, kNone, kNoKey},
      {"Scroll Lock", U::kScrollLock, kNone, kNoKey},
      {"PrintScreen", U::kPrintScreen, kNone, kNoKey},
      {"Caps Lock alone", U::kCapsLock, kCaps, kNoKey},
      {"Num Lock alone", U::kNumLock, kNum, kNoKey},
      {"left Ctrl alone", static_cast<U>(224), kCtrl, kNoKey},
      {"left Shift alone", static_cast<U>(225), kShift, kNoKey},
      {"left Alt alone", static_cast<U>(226), kAlt, kNoKey},
      {"the key beside left Shift, not on a US PC", static_cast<U>(100), kNone, kNoKey},
      {"F13", static_cast<U>(104), kNone, kNoKey},
      {"no key", static_cast<U>(0), kNone, kNoKey},
  };
  // A failed row does not stop the loop, and its name in the message tells which one it was.
  for (const auto& c : cases) {
    EXPECT_EQ(pc_key(c.usage, c.modifiers), c.expected) << c.name;
  }
}

// Goes through the letters by index, so a wrong entry anywhere in the alphabet shows up, not just
// in the letters the table above happens to use.
TEST(PcKey, EveryLetterHasItsCodes) {
  // The PC scan codes of a to z, in alphabetical order.
  const int scans[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (int i = 0; i < 26; ++i) {
    // Relies on kA to kZ being consecutive: kA is 4, so i = 25 gives 29, which is kZ.
    const auto usage = static_cast<KeyUsage>(static_cast<int>(U::kA) + i);
    const char lower = static_cast<char>('a' + i);
    SCOPED_TRACE(lower);
    EXPECT_EQ(pc_key(usage, kNone), key(lower, scans[i]));
    EXPECT_EQ(pc_key(usage, kShift), key('A' + i, scans[i]));
    EXPECT_EQ(pc_key(usage, kCaps), key('A' + i, scans[i]));
    // Ctrl gives the letter's place in the alphabet: for c, i is 2 and the code is 3. The scan
    // code stays the letter's own.
    EXPECT_EQ(pc_key(usage, kCtrl), key(i + 1, scans[i]));
    // Alt drops the character, so only the scan code tells the letters apart: Alt+q is {0, 16}.
    EXPECT_EQ(pc_key(usage, kAlt), key(0, scans[i]));
  }
}

TEST(PcKey, SeparateAndKeypadEditingKeysGiveTheSameKeys) {
  const std::pair<KeyUsage, KeyUsage> pairs[] = {
      {U::kUp, U::kKeypad8},          {U::kDown, U::kKeypad2},     {U::kLeft, U::kKeypad4},
      {U::kRight, U::kKeypad6},       {U::kHome, U::kKeypad7},     {U::kEnd, U::kKeypad1},
      {U::kPageUp, U::kKeypad9},      {U::kPageDown, U::kKeypad3}, {U::kInsert, U::kKeypad0},
      {U::kDelete, U::kKeypadPeriod},
  };
  for (const auto& [separate, keypad] : pairs) {
    // Only these two states are compared, because the pairs part in others: Shift+left arrow is
    // {0, 75} but Shift+keypad 4 is {'4', 75}, and Alt+keypad 4 reports nothing.
    for (const KeyModifiers modifiers : {kNone, kCtrl}) {
      const std::optional<BiosKey> reported = pc_key(separate, modifiers);
      // Stops here on an empty result: two empty results would compare equal below, and reported
      // is dereferenced after that.
      ASSERT_TRUE(reported) << static_cast<int>(separate);
      EXPECT_EQ(reported, pc_key(keypad, modifiers)) << static_cast<int>(separate);
      // The separate keys must come with code 0 as well, not with the 0xE0 that key_string also
      // accepts for them.
      EXPECT_EQ(reported->code, 0) << static_cast<int>(separate);
    }
  }
}

}  // namespace
}  // namespace zeda
