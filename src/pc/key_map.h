// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "pc/keyboard.h"

namespace zeda {

// A physical key by its USB HID usage ID on the keyboard page: the numbering that
// both SDL's scancodes and the browsers' key codes are defined by. Only the keys of
// the PC's US keyboard are named.
// clang-format off
enum class KeyUsage : std::uint16_t {
  kA = 4, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
  k1 = 30, k2, k3, k4, k5, k6, k7, k8, k9, k0,
  kReturn = 40, kEscape, kBackspace, kTab, kSpace, kMinus, kEquals, kLeftBracket,
  kRightBracket, kBackslash,
  kSemicolon = 51, kApostrophe, kGrave, kComma, kPeriod, kSlash, kCapsLock,
  kF1 = 58, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kPrintScreen = 70, kScrollLock, kPause, kInsert, kHome, kPageUp, kDelete, kEnd, kPageDown,
  kRight, kLeft, kDown, kUp,
  kNumLock = 83, kKeypadDivide, kKeypadMultiply, kKeypadMinus, kKeypadPlus, kKeypadEnter,
  kKeypad1, kKeypad2, kKeypad3, kKeypad4, kKeypad5, kKeypad6, kKeypad7, kKeypad8, kKeypad9,
  kKeypad0, kKeypadPeriod,
};
// clang-format on

// The modifiers held and the locks on when a key went down.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The key the PC keyboard service reports for the physical key `usage` pressed
// with `modifiers`, on a US layout: a character code for ordinary keys, code 0 plus
// the PC scan code for extended keys, {0, 0} for Ctrl+Break. Nothing for keys and
// combinations the PC never reported: modifier keys alone, locks, PrintScreen,
// Pause, keys a PC keyboard does not have.
std::optional<BiosKey> pc_key(KeyUsage usage, KeyModifiers modifiers);

}  // namespace zeda
