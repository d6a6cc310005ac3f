// SPDX-License-Identifier: MIT
#include "screens/web/browser_keys.h"

#include <gtest/gtest.h>

#include <utility>

#include "pc/key_map.h"
#include "pc/keyboard.h"

namespace zeda {
namespace {

// Each key code of the page is the physical key it names: the named ones, and the
// numbered patterns at their ends.
TEST(BrowserKeys, KeyCodesNameTheirKeys) {
  using U = KeyUsage;
  // Letters, digits, keypad digits and function keys are sampled rather than listed whole. The
  // function keys cross from one digit to two between F9 and F10, so both sides of that step are
  // here.
  const struct {
    const char* code;
    KeyUsage usage;
  } cases[] = {
      {"Enter", U::kReturn},
      {"Escape", U::kEscape},
      {"Backspace", U::kBackspace},
      {"Tab", U::kTab},
      {"Space", U::kSpace},
      {"Minus", U::kMinus},
      {"Equal", U::kEquals},
      {"BracketLeft", U::kLeftBracket},
      {"BracketRight", U::kRightBracket},
      {"Backslash", U::kBackslash},
      {"Semicolon", U::kSemicolon},
      {"Quote", U::kApostrophe},
      {"Backquote", U::kGrave},
      {"Comma", U::kComma},
      {"Period", U::kPeriod},
      {"Slash", U::kSlash},
      {"CapsLock", U::kCapsLock},
      {"PrintScreen", U::kPrintScreen},
      {"ScrollLock", U::kScrollLock},
      {"Pause", U::kPause},
      {"Insert", U::kInsert},
      {"Home", U::kHome},
      {"PageUp", U::kPageUp},
      {"Delete", U::kDelete},
      {"End", U::kEnd},
      {"PageDown", U::kPageDown},
      {"ArrowRight", U::kRight},
      {"ArrowLeft", U::kLeft},
      {"ArrowDown", U::kDown},
      {"ArrowUp", U::kUp},
      {"NumLock", U::kNumLock},
      {"NumpadDivide", U::kKeypadDivide},
      {"NumpadMultiply", U::kKeypadMultiply},
      {"NumpadSubtract", U::kKeypadMinus},
      {"NumpadAdd", U::kKeypadPlus},
      {"NumpadEnter", U::kKeypadEnter},
      {"NumpadDecimal", U::kKeypadPeriod},
      {"Numpad0", U::kKeypad0},
      {"Numpad1", U::kKeypad1},
      {"Numpad4", U::kKeypad4},
      {"Numpad9", U::kKeypad9},
      {"Digit0", U::k0},
      {"Digit1", U::k1},
      {"Digit9", U::k9},
      {"KeyA", U::kA},
      {"KeyM", U::kM},
      {"KeyQ", U::kQ},
      {"KeyZ", U::kZ},
      {"F1", U::kF1},
      {"F9", U::kF9},
      {"F10", U::kF10},
      {"F11", U::kF11},
      {"F12", U::kF12},
  };
  for (const auto& c : cases) {
    // An empty optional never equals a value, so a code that is not recognised fails here as well
    // as one mapped to the wrong key.
    EXPECT_EQ(browser_key_usage(c.code), c.usage) << c.code;
    // The expected key comes from pc_key, not from written-out values. This checks that
    // browser_key hands on the right usage with no modifiers set; it does not check pc_key's own
    // table.
    EXPECT_EQ(browser_key(c.code, 0), pc_key(c.usage, {})) << c.code;
  }
}

// Each bit of the page's modifier state is the PC's modifier it stands for.
TEST(BrowserKeys, StateBitsAreThePcsModifiers) {
  // The first six rows take no bit and then each bit alone, which shows up swapped bits. The pairs
  // show that bits combine: Caps Lock with Shift is 8 | 1 = 9 and must set both fields. Fields
  // left out of an initialiser stay false.
  const struct {
    unsigned state;
    KeyModifiers modifiers;
  } cases[] = {
      {0, {}},
      {kBrowserShift, {.shift = true}},
      {kBrowserCtrl, {.ctrl = true}},
      {kBrowserAlt, {.alt = true}},
      {kBrowserCapsLock, {.caps_lock = true}},
      {kBrowserNumLock, {.num_lock = true}},
      {kBrowserCapsLock | kBrowserShift, {.shift = true, .caps_lock = true}},
      {kBrowserNumLock | kBrowserShift, {.shift = true, .num_lock = true}},
      {kBrowserCtrl | kBrowserShift, {.shift = true, .ctrl = true}},
      {kBrowserAlt | kBrowserCtrl, {.ctrl = true, .alt = true}},
  };
  // Keys that each modifier and lock changes.
  const std::pair<const char*, KeyUsage> probes[] = {
      {"KeyQ", KeyUsage::kQ},           {"Digit9", KeyUsage::k9}, {"Numpad4", KeyUsage::kKeypad4},
      {"F12", KeyUsage::kF12},          {"Tab", KeyUsage::kTab},  {"Pause", KeyUsage::kPause},
      {"ArrowRight", KeyUsage::kRight},
  };
  // Ten states times seven probe keys give 70 comparisons. Several probes are needed because a
  // wrong modifier goes unnoticed on a key that it does not change.
  for (const auto& c : cases) {
    for (const auto& [code, usage] : probes) {
      EXPECT_EQ(browser_key(code, c.state), pc_key(usage, c.modifiers))
          << code << " with state " << c.state;
    }
  }
  // The loop takes its expected keys from pc_key, so this line pins one result by value. A key
  // whose two values are zero is still a reported key: an empty optional would fail here.
  EXPECT_EQ(browser_key("Pause", kBrowserCtrl), (BiosKey{0, 0}));
}

TEST(BrowserKeys, KeysThePcKeyboardDoesNotHaveAreNotReported) {
  // These are near misses as well as absent keys: numbers just outside a range (F0, F13, Digit10),
  // leading zeros (F01, Digit01), a prefix with nothing or too much after it (Key, KeyAA), and the
  // wrong case (Keya, enter).
  const char* const codes[] = {
      "",         "ShiftLeft",     "ControlRight",  "AltLeft",
      "MetaLeft", "ContextMenu",   "IntlBackslash", "F13",
      "F0",       "F01",           "F123",          "Key",
      "KeyAA",    "Keya",          "Key1",          "Digit",
      "Digit10",  "Digit01",       "Numpad10",      "NumpadEqual",
      "enter",    "AudioVolumeUp",
  };
  for (const char* code : codes) {
    // The quotes in the message make the empty code visible when it is the one that fails.
    EXPECT_FALSE(browser_key_usage(code).has_value()) << '"' << code << '"';
    EXPECT_FALSE(browser_key(code, 0).has_value()) << '"' << code << '"';
  }
}

}  // namespace
}  // namespace zeda
