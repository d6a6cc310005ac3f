// SPDX-License-Identifier: MIT
#include "pc/key_map.h"

#include <array>
#include <cstdint>

namespace zeda {

namespace {

using Key = std::optional<BiosKey>;
using U = KeyUsage;

// A key with a character code.
constexpr Key ch(int code, int scan) {
  return BiosKey{static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(scan)};
}
// An extended key: character code 0 and the scan code.
constexpr Key ext(int scan) { return BiosKey{0, static_cast<std::uint8_t>(scan)}; }
constexpr Key kNoKey = std::nullopt;

// How the locks act on a key: Caps Lock swaps Shift for letters, Num Lock for the
// keypad's digit keys; other keys ignore both.
enum class Lock : std::uint8_t { kPlain, kCaps, kNum };

// One physical key and what the PC keyboard service reports for it alone, with
// Shift, with Ctrl and with Alt. For keypad keys the Shift column holds the digit
// (Num Lock on) and the plain column the editing key (Num Lock off).
struct KeyRow {
  KeyUsage usage;
  Lock lock;
  Key plain;
  Key shift;
  Key ctrl;
  Key alt;
};

constexpr KeyRow letter(KeyUsage usage, char c, int scan) {
  return {usage,    Lock::kCaps, ch(c, scan), ch(c - 'a' + 'A', scan), ch(c - 'a' + 1, scan),
          ext(scan)};
}

constexpr KeyRow function_key(KeyUsage usage, int plain, int shift, int ctrl, int alt) {
  return {usage, Lock::kPlain, ext(plain), ext(shift), ext(ctrl), ext(alt)};
}

// The separate editing and arrow keys read like the keypad's with Num Lock off;
// Shift does not change them.
constexpr KeyRow editing_key(KeyUsage usage, int scan, int ctrl, int alt) {
  return {usage, Lock::kPlain, ext(scan), ext(scan), ext(ctrl), ext(alt)};
}

// Alt with a keypad digit composes a character code on the PC; it reports nothing
// by itself.
constexpr KeyRow keypad_key(KeyUsage usage, char digit, int scan, int ctrl) {
  return {usage, Lock::kNum, ext(scan), ch(digit, scan), ext(ctrl), kNoKey};
}

// The PC scan codes of the US keyboard and the keys its keyboard service reports.
constexpr std::array kKeyTable = {
    KeyRow{U::kEscape, Lock::kPlain, ch(27, 1), ch(27, 1), ch(27, 1), ext(1)},
    KeyRow{U::k1, Lock::kPlain, ch('1', 2), ch('!', 2), kNoKey, ext(120)},
    KeyRow{U::k2, Lock::kPlain, ch('2', 3), ch('@', 3), ext(3), ext(121)},
    KeyRow{U::k3, Lock::kPlain, ch('3', 4), ch('#', 4), kNoKey, ext(122)},
    KeyRow{U::k4, Lock::kPlain, ch('4', 5), ch('$', 5), kNoKey, ext(123)},
    KeyRow{U::k5, Lock::kPlain, ch('5', 6), ch('%', 6), kNoKey, ext(124)},
    KeyRow{U::k6, Lock::kPlain, ch('6', 7), ch('^', 7), ch(0x1E, 7), ext(125)},
    KeyRow{U::k7, Lock::kPlain, ch('7', 8), ch('&', 8), kNoKey, ext(126)},
    KeyRow{U::k8, Lock::kPlain, ch('8', 9), ch('*', 9), kNoKey, ext(127)},
    KeyRow{U::k9, Lock::kPlain, ch('9', 10), ch('(', 10), kNoKey, ext(128)},
    KeyRow{U::k0, Lock::kPlain, ch('0', 11), ch(')', 11), kNoKey, ext(129)},
    KeyRow{U::kMinus, Lock::kPlain, ch('-', 12), ch('_', 12), ch(0x1F, 12), ext(130)},
    KeyRow{U::kEquals, Lock::kPlain, ch('=', 13), ch('+', 13), kNoKey, ext(131)},
    KeyRow{U::kBackspace, Lock::kPlain, ch(8, 14), ch(8, 14), ch(0x7F, 14), ext(14)},
    KeyRow{U::kTab, Lock::kPlain, ch(9, 15), ext(15), ext(148), ext(165)},
    letter(U::kQ, 'q', 16),
    letter(U::kW, 'w', 17),
    letter(U::kE, 'e', 18),
    letter(U::kR, 'r', 19),
    letter(U::kT, 't', 20),
    letter(U::kY, 'y', 21),
    letter(U::kU, 'u', 22),
    letter(U::kI, 'i', 23),
    letter(U::kO, 'o', 24),
    letter(U::kP, 'p', 25),
    KeyRow{U::kLeftBracket, Lock::kPlain, ch('[', 26), ch('{', 26), ch(0x1B, 26), ext(26)},
    KeyRow{U::kRightBracket, Lock::kPlain, ch(']', 27), ch('}', 27), ch(0x1D, 27), ext(27)},
    KeyRow{U::kReturn, Lock::kPlain, ch(13, 28), ch(13, 28), ch(10, 28), ext(28)},
    letter(U::kA, 'a', 30),
    letter(U::kS, 's', 31),
    letter(U::kD, 'd', 32),
    letter(U::kF, 'f', 33),
    letter(U::kG, 'g', 34),
    letter(U::kH, 'h', 35),
    letter(U::kJ, 'j', 36),
    letter(U::kK, 'k', 37),
    letter(U::kL, 'l', 38),
    KeyRow{U::kSemicolon, Lock::kPlain, ch(';', 39), ch(':', 39), kNoKey, ext(39)},
    KeyRow{U::kApostrophe, Lock::kPlain, ch('\'', 40), ch('"', 40), kNoKey, ext(40)},
    KeyRow{U::kGrave, Lock::kPlain, ch('`', 41), ch('~', 41), kNoKey, ext(41)},
    KeyRow{U::kBackslash, Lock::kPlain, ch('\\', 43), ch('|', 43), ch(0x1C, 43), ext(43)},
    letter(U::kZ, 'z', 44),
    letter(U::kX, 'x', 45),
    letter(U::kC, 'c', 46),
    letter(U::kV, 'v', 47),
    letter(U::kB, 'b', 48),
    letter(U::kN, 'n', 49),
    letter(U::kM, 'm', 50),
    KeyRow{U::kComma, Lock::kPlain, ch(',', 51), ch('<', 51), kNoKey, ext(51)},
    KeyRow{U::kPeriod, Lock::kPlain, ch('.', 52), ch('>', 52), kNoKey, ext(52)},
    KeyRow{U::kSlash, Lock::kPlain, ch('/', 53), ch('?', 53), kNoKey, ext(53)},
    KeyRow{U::kSpace, Lock::kPlain, ch(' ', 57), ch(' ', 57), ch(' ', 57), ch(' ', 57)},
    function_key(U::kF1, 59, 84, 94, 104),
    function_key(U::kF2, 60, 85, 95, 105),
    function_key(U::kF3, 61, 86, 96, 106),
    function_key(U::kF4, 62, 87, 97, 107),
    function_key(U::kF5, 63, 88, 98, 108),
    function_key(U::kF6, 64, 89, 99, 109),
    function_key(U::kF7, 65, 90, 100, 110),
    function_key(U::kF8, 66, 91, 101, 111),
    function_key(U::kF9, 67, 92, 102, 112),
    function_key(U::kF10, 68, 93, 103, 113),
    function_key(U::kF11, 133, 135, 137, 139),
    function_key(U::kF12, 134, 136, 138, 140),
    editing_key(U::kHome, 71, 119, 151),
    editing_key(U::kUp, 72, 141, 152),
    editing_key(U::kPageUp, 73, 132, 153),
    editing_key(U::kLeft, 75, 115, 155),
    editing_key(U::kRight, 77, 116, 157),
    editing_key(U::kEnd, 79, 117, 159),
    editing_key(U::kDown, 80, 145, 160),
    editing_key(U::kPageDown, 81, 118, 161),
    editing_key(U::kInsert, 82, 146, 162),
    editing_key(U::kDelete, 83, 147, 163),
    keypad_key(U::kKeypad7, '7', 71, 119),
    keypad_key(U::kKeypad8, '8', 72, 141),
    keypad_key(U::kKeypad9, '9', 73, 132),
    keypad_key(U::kKeypad4, '4', 75, 115),
    keypad_key(U::kKeypad5, '5', 76, 143),
    keypad_key(U::kKeypad6, '6', 77, 116),
    keypad_key(U::kKeypad1, '1', 79, 117),
    keypad_key(U::kKeypad2, '2', 80, 145),
    keypad_key(U::kKeypad3, '3', 81, 118),
    keypad_key(U::kKeypad0, '0', 82, 146),
    keypad_key(U::kKeypadPeriod, '.', 83, 147),
    // The enhanced keyboard's keypad Enter and slash carry the marker 0xE0 as their
    // scan code and read like Enter and slash.
    KeyRow{U::kKeypadDivide, Lock::kPlain, ch('/', 0xE0), ch('/', 0xE0), ext(149), ext(164)},
    KeyRow{U::kKeypadMultiply, Lock::kPlain, ch('*', 55), ch('*', 55), ext(150), ext(55)},
    KeyRow{U::kKeypadMinus, Lock::kPlain, ch('-', 74), ch('-', 74), ext(142), ext(74)},
    KeyRow{U::kKeypadPlus, Lock::kPlain, ch('+', 78), ch('+', 78), ext(144), ext(78)},
    KeyRow{U::kKeypadEnter, Lock::kPlain, ch(13, 0xE0), ch(13, 0xE0), ch(10, 0xE0), ext(166)},
};

}  // namespace

std::optional<BiosKey> pc_key(KeyUsage usage, KeyModifiers modifiers) {
  // Ctrl+Break: the Pause key with Ctrl, or Ctrl+Scroll Lock as on the first PCs.
  if (usage == U::kPause || usage == U::kScrollLock) {
    if (modifiers.ctrl) return BiosKey{0, 0};
    return std::nullopt;
  }

  for (const KeyRow& row : kKeyTable) {
    if (row.usage != usage) continue;
    // The keyboard service looks at Alt first, then Ctrl, then Shift.
    if (modifiers.alt) return row.alt;
    if (modifiers.ctrl) return row.ctrl;
    bool shifted = modifiers.shift;
    if (row.lock == Lock::kCaps && modifiers.caps_lock) shifted = !shifted;
    if (row.lock == Lock::kNum && modifiers.num_lock) shifted = !shifted;
    return shifted ? row.shift : row.plain;
  }
  return std::nullopt;
}

}  // namespace zeda
