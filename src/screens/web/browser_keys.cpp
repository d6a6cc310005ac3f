// SPDX-License-Identifier: MIT
#include "screens/web/browser_keys.h"

#include <array>
#include <utility>

namespace zeda {

namespace {

using U = KeyUsage;

// The key codes that do not follow a numbered pattern ("KeyA", "Digit1", "F1",
// "Numpad1").
constexpr std::array<std::pair<std::string_view, KeyUsage>, 39> kNamedKeys = {{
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
    {"Digit0", U::k0},
}};

// Counts on the enumerators of each run being consecutive: "KeyC" is two steps after kA.
constexpr KeyUsage after(KeyUsage first, int steps) {
  return static_cast<KeyUsage>(static_cast<int>(first) + steps);
}

// The number that ends `code` after `prefix`, within [low, high].
std::optional<int> numbered(std::string_view code, std::string_view prefix, int low, int high) {
  // One or two characters must follow the prefix. That turns away "F" and "F123" and keeps the
  // number below 100, so it cannot overflow.
  if (!code.starts_with(prefix) || code.size() == prefix.size() || code.size() > prefix.size() + 2)
    return std::nullopt;
  int number = 0;
  for (const char c : code.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  // A leading zero is refused so that "F01" does not pass for F1. This also refuses "Digit0" and
  // "Numpad0", which is why both stand in kNamedKeys.
  if (code[prefix.size()] == '0' || number < low || number > high) return std::nullopt;
  return number;
}

}  // namespace

// Tries the exact names first, then the numbered patterns. Matching is case-sensitive, so "enter"
// finds nothing.
std::optional<KeyUsage> browser_key_usage(std::string_view code) {
  for (const auto& [name, usage] : kNamedKeys) {
    if (name == code) return usage;
  }
  // The length test comes first because code[3] exists only in a code of four characters. It also
  // rejects "KeyAA", while the range rejects "Keya" and "Key1".
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return after(U::kA, code[3] - 'A');
  }
  if (const auto n = numbered(code, "Digit", 1, 9)) return after(U::k1, *n - 1);
  if (const auto n = numbered(code, "Numpad", 1, 9)) return after(U::kKeypad1, *n - 1);
  // The pattern accepts two digits, so the upper bound is what keeps "F13" out.
  if (const auto n = numbered(code, "F", 1, 12)) return after(U::kF1, *n - 1);
  return std::nullopt;
}

std::optional<BiosKey> browser_key(std::string_view code, unsigned state) {
  const std::optional<KeyUsage> usage = browser_key_usage(code);
  if (!usage) return std::nullopt;
  KeyModifiers modifiers;
  // Each bit is tested on its own, so modifiers combine freely: state 9 is Shift (1) plus Caps
  // Lock (8). Bits beyond the five are ignored.
  modifiers.shift = (state & kBrowserShift) != 0;
  modifiers.ctrl = (state & kBrowserCtrl) != 0;
  modifiers.alt = (state & kBrowserAlt) != 0;
  modifiers.caps_lock = (state & kBrowserCapsLock) != 0;
  modifiers.num_lock = (state & kBrowserNumLock) != 0;
  return pc_key(*usage, modifiers);
}

}  // namespace zeda
