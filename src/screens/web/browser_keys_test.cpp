// SPDX-License-Identifier: MIT
#include "screens/web/browser_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/keyboard.h"

namespace zeda {
namespace {

// Checks the browser key mapping end to end, from the page's key code and state bits to the string
// the program would read. read_as chains browser_key and key_string, and the first test compares
// its results with a table. Extended keys are expected as two characters, a NUL and the scan code,
// which this helper builds because a plain literal would end at the NUL. The second test lists
// codes that must name no PC key.
KeyString extended(int scan) { return KeyString{'\0', static_cast<char>(scan)}; }

// What read_key returns for a key typed on the page.
std::optional<KeyString> read_as(const char* code, unsigned state) {
  // Nothing can come from either step: browser_key may report no key, or key_string may have no
  // string for the key it did report.
  const std::optional<BiosKey> key = browser_key(code, state);
  if (!key) return std::nullopt;
  return key_string(*key);
}

struct KeyCase {
  const char* code;
  unsigned state;
  std::optional<KeyString> expected;  // nothing: the key is not reported at all
};

constexpr unsigned kShift = kBrowserShift;
constexpr unsigned kCtrl = kBrowserCtrl;
constexpr unsigned kAlt = kBrowserAlt;
constexpr unsigned kCaps = kBrowserCapsLock;
constexpr unsigned kNum = kBrowserNumLock;

TEST(BrowserKeys, KeysReadAsThePcReportsThem) {
  // The states matter in combination. Caps Lock and Shift cancel out on a letter, so "KeyQ" with
  // both reads "q", while Caps Lock alone leaves "Digit1" as "1". "Numpad4" is Left until Num Lock
  // makes it "4".
  const KeyCase cases[] = {
      {"Enter", 0, kEnterKey},
      {"NumpadEnter", 0, kEnterKey},
      {"Escape", 0, kEscKey},
      {"ArrowLeft", 0, kLeftArrowKey},
      {"ArrowRight", 0, kRightArrowKey},
      {"ArrowRight", kShift, kRightArrowKey},
      {"ArrowUp", 0, extended(72)},
      {"ArrowDown", 0, extended(80)},
      {"Space", 0, " "},
      {"Backspace", 0, "\b"},
      {"Tab", 0, "\t"},
      {"Tab", kShift, extended(15)},
      {"KeyA", 0, "a"},
      {"KeyZ", 0, "z"},
      {"KeyQ", kShift, "Q"},
      {"KeyQ", kCaps, "Q"},
      {"KeyQ", kCaps | kShift, "q"},
      {"KeyC", kCtrl, "\x03"},
      {"KeyM", kAlt, extended(50)},
      {"Digit1", 0, "1"},
      {"Digit9", kShift, "("},
      {"Digit0", 0, "0"},
      {"Digit0", kShift, ")"},
      {"Digit1", kCaps, "1"},
      {"Minus", kShift, "_"},
      {"Equal", 0, "="},
      {"BracketLeft", 0, "["},
      {"BracketRight", kShift, "}"},
      {"Backslash", 0, "\\"},
      {"Semicolon", kShift, ":"},
      {"Quote", kShift, "\""},
      {"Backquote", 0, "`"},
      {"Comma", kShift, "<"},
      {"Period", 0, "."},
      {"Slash", kShift, "?"},
      {"F1", 0, extended(59)},
      {"F10", 0, extended(68)},
      {"F11", 0, extended(133)},
      {"F12", kShift, extended(136)},
      {"Home", 0, extended(71)},
      {"End", 0, extended(79)},
      {"PageUp", 0, extended(73)},
      {"PageDown", 0, extended(81)},
      {"Insert", 0, extended(82)},
      {"Delete", 0, extended(83)},
      {"Numpad4", 0, kLeftArrowKey},
      {"Numpad4", kNum, "4"},
      {"Numpad9", kNum, "9"},
      {"Numpad0", kNum, "0"},
      {"NumpadDecimal", kNum, "."},
      {"NumpadDivide", 0, "/"},
      {"NumpadMultiply", 0, "*"},
      {"NumpadSubtract", 0, "-"},
      {"NumpadAdd", 0, "+"},
      // Ctrl+Break reaches the buffer and read_key skips it.
      {"Pause", kCtrl, std::nullopt},
      {"Pause", 0, std::nullopt},
      {"PrintScreen", 0, std::nullopt},
      {"CapsLock", kCaps, std::nullopt},
      {"NumLock", kNum, std::nullopt},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(read_as(c.code, c.state), c.expected) << c.code << " with state " << c.state;
  }
  // The table cannot tell an unreported key from one that read_as turns into nothing, so this
  // confirms that Ctrl+Pause does yield a key, with code and scan both 0.
  EXPECT_EQ(browser_key("Pause", kCtrl), (BiosKey{0, 0}));
}

TEST(BrowserKeys, KeysThePcKeyboardDoesNotHaveAreNotReported) {
  // Real keys missing from the PC's US keyboard are mixed with near misses of each pattern: a
  // number out of range ("F0", "Digit10"), a leading zero ("F01"), no number ("Digit"), a wrong
  // length ("KeyAA") and wrong case ("enter").
  const char* const codes[] = {
      "",         "ShiftLeft",     "ControlRight",  "AltLeft",
      "MetaLeft", "ContextMenu",   "IntlBackslash", "F13",
      "F0",       "F01",           "F123",          "Key",
      "KeyAA",    "Keya",          "Key1",          "Digit",
      "Digit10",  "Digit01",       "Numpad10",      "NumpadEqual",
      "enter",    "AudioVolumeUp",
  };
  for (const char* code : codes) {
    // The usage is checked by itself too, since browser_key could return nothing for a code that
    // was wrongly recognised.
    EXPECT_FALSE(browser_key_usage(code).has_value()) << '"' << code << '"';
    EXPECT_FALSE(browser_key(code, 0).has_value()) << '"' << code << '"';
  }
}

}  // namespace
}  // namespace zeda
