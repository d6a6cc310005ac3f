// SPDX-License-Identifier: MIT
#include "screens/window/sdl_keys.h"

#include <gtest/gtest.h>

#include "pc/key_map.h"

namespace zeda {
namespace {

// A few keys that each modifier and lock changes; the keys themselves are the PC
// key table's, tested with it.
constexpr KeyUsage kProbes[] = {KeyUsage::kK,  KeyUsage::k1,    KeyUsage::kKeypad4,
                                KeyUsage::kF1, KeyUsage::kLeft, KeyUsage::kPause,
                                KeyUsage::kTab};

// Each of SDL's modifier and lock states is the PC's modifier it stands for; the
// ones a PC keyboard does not have are none.
TEST(SdlKeys, ModifiersAndLocksAreThePcs) {
  // Each row pairs SDL's modifier bits with the modifiers pc_key must be given to report the same
  // key. The rows with `{}` at the end matter as much as the others: a bit the PC has no modifier
  // for must leave the result as it is with nothing held.
  const struct {
    const char* name;
    // An integer rather than SDL_Keymod, because two KMOD_ values joined with | no longer have the
    // enum's type; the call below casts it back.
    int mod;
    // Designated initializers must name the fields in the order KeyModifiers declares them, so
    // shift comes before ctrl, alt and the locks in each combined row.
    KeyModifiers modifiers;
  } cases[] = {
      {"none", KMOD_NONE, {}},
      {"left Shift", KMOD_LSHIFT, {.shift = true}},
      {"right Shift", KMOD_RSHIFT, {.shift = true}},
      {"left Ctrl", KMOD_LCTRL, {.ctrl = true}},
      {"right Ctrl", KMOD_RCTRL, {.ctrl = true}},
      {"left Alt", KMOD_LALT, {.alt = true}},
      {"right Alt", KMOD_RALT, {.alt = true}},
      {"Caps Lock", KMOD_CAPS, {.caps_lock = true}},
      {"Num Lock", KMOD_NUM, {.num_lock = true}},
      {"Caps Lock and right Shift", KMOD_CAPS | KMOD_RSHIFT, {.shift = true, .caps_lock = true}},
      {"Num Lock and left Shift", KMOD_NUM | KMOD_LSHIFT, {.shift = true, .num_lock = true}},
      {"left Ctrl and left Shift", KMOD_LCTRL | KMOD_LSHIFT, {.shift = true, .ctrl = true}},
      {"left Alt and left Shift", KMOD_LALT | KMOD_LSHIFT, {.shift = true, .alt = true}},
      {"the Windows key", KMOD_LGUI, {}},
      {"AltGr's mode", KMOD_MODE, {}},
  };
  // 15 states by 7 probes make 105 comparisons, and EXPECT_EQ lets the rest run after a mismatch,
  // so the message has to name both the state and the key.
  for (const auto& c : cases) {
    for (const KeyUsage usage : kProbes) {
      // The expected key is worked out by pc_key, not written here, so this checks the translation
      // of the modifiers and not the table's codes. For KMOD_CAPS | KMOD_RSHIFT on kK, sdl_key
      // must match pc_key(kK) with shift and caps_lock both set. The cast of the usage to a
      // scancode rests on the shared numbering that the next test checks.
      EXPECT_EQ(sdl_key(static_cast<SDL_Scancode>(usage), static_cast<SDL_Keymod>(c.mod)),
                pc_key(usage, c.modifiers))
          << c.name << ", key " << static_cast<int>(usage);
    }
  }
}

// SDL's scancodes are the keys' USB usage IDs, the numbering of the PC key table.
TEST(SdlKeys, ScancodesAreTheKeysOfThePcTable) {
  // The pairs are written out by name, without a cast between the two enums, so a key numbered
  // differently on either side shows up as a mismatch.
  const struct {
    SDL_Scancode scancode;
    KeyUsage usage;
  } cases[] = {
      {SDL_SCANCODE_A, KeyUsage::kA},
      {SDL_SCANCODE_K, KeyUsage::kK},
      {SDL_SCANCODE_Z, KeyUsage::kZ},
      {SDL_SCANCODE_1, KeyUsage::k1},
      {SDL_SCANCODE_0, KeyUsage::k0},
      {SDL_SCANCODE_RETURN, KeyUsage::kReturn},
      {SDL_SCANCODE_ESCAPE, KeyUsage::kEscape},
      {SDL_SCANCODE_BACKSPACE, KeyUsage::kBackspace},
      {SDL_SCANCODE_TAB, KeyUsage::kTab},
      {SDL_SCANCODE_SPACE, KeyUsage::kSpace},
      {SDL_SCANCODE_MINUS, KeyUsage::kMinus},
      {SDL_SCANCODE_EQUALS, KeyUsage::kEquals},
      {SDL_SCANCODE_LEFTBRACKET, KeyUsage::kLeftBracket},
      {SDL_SCANCODE_RIGHTBRACKET, KeyUsage::kRightBracket},
      {SDL_SCANCODE_BACKSLASH, KeyUsage::kBackslash},
      {SDL_SCANCODE_SEMICOLON, KeyUsage::kSemicolon},
      {SDL_SCANCODE_APOSTROPHE, KeyUsage::kApostrophe},
      {SDL_SCANCODE_GRAVE, KeyUsage::kGrave},
      {SDL_SCANCODE_COMMA, KeyUsage::kComma},
      {SDL_SCANCODE_PERIOD, KeyUsage::kPeriod},
      {SDL_SCANCODE_SLASH, KeyUsage::kSlash},
      {SDL_SCANCODE_CAPSLOCK, KeyUsage::kCapsLock},
      {SDL_SCANCODE_F1, KeyUsage::kF1},
      {SDL_SCANCODE_F10, KeyUsage::kF10},
      {SDL_SCANCODE_F11, KeyUsage::kF11},
      {SDL_SCANCODE_F12, KeyUsage::kF12},
      {SDL_SCANCODE_PRINTSCREEN, KeyUsage::kPrintScreen},
      {SDL_SCANCODE_SCROLLLOCK, KeyUsage::kScrollLock},
      {SDL_SCANCODE_PAUSE, KeyUsage::kPause},
      {SDL_SCANCODE_INSERT, KeyUsage::kInsert},
      {SDL_SCANCODE_HOME, KeyUsage::kHome},
      {SDL_SCANCODE_PAGEUP, KeyUsage::kPageUp},
      {SDL_SCANCODE_DELETE, KeyUsage::kDelete},
      {SDL_SCANCODE_END, KeyUsage::kEnd},
      {SDL_SCANCODE_PAGEDOWN, KeyUsage::kPageDown},
      {SDL_SCANCODE_RIGHT, KeyUsage::kRight},
      {SDL_SCANCODE_LEFT, KeyUsage::kLeft},
      {SDL_SCANCODE_DOWN, KeyUsage::kDown},
      {SDL_SCANCODE_UP, KeyUsage::kUp},
      {SDL_SCANCODE_NUMLOCKCLEAR, KeyUsage::kNumLock},
      {SDL_SCANCODE_KP_DIVIDE, KeyUsage::kKeypadDivide},
      {SDL_SCANCODE_KP_MULTIPLY, KeyUsage::kKeypadMultiply},
      {SDL_SCANCODE_KP_MINUS, KeyUsage::kKeypadMinus},
      {SDL_SCANCODE_KP_PLUS, KeyUsage::kKeypadPlus},
      {SDL_SCANCODE_KP_ENTER, KeyUsage::kKeypadEnter},
      {SDL_SCANCODE_KP_1, KeyUsage::kKeypad1},
      {SDL_SCANCODE_KP_4, KeyUsage::kKeypad4},
      {SDL_SCANCODE_KP_9, KeyUsage::kKeypad9},
      {SDL_SCANCODE_KP_0, KeyUsage::kKeypad0},
      {SDL_SCANCODE_KP_PERIOD, KeyUsage::kKeypadPeriod},
  };
  for (const auto& c : cases) {
    // One state at a time. Num Lock is among them for the keypad rows, where it chooses between
    // digits and cursor keys.
    for (const int mod : {int{KMOD_NONE}, int{KMOD_LSHIFT}, int{KMOD_NUM}}) {
      // Comparing with == is enough only while each pass holds a single state: KMOD_NUM gives
      // shift false and num_lock true, but KMOD_LSHIFT | KMOD_NUM would set neither. A combined
      // state added above needs bit tests here.
      const KeyModifiers modifiers{.shift = mod == KMOD_LSHIFT, .num_lock = mod == KMOD_NUM};
      EXPECT_EQ(sdl_key(c.scancode, static_cast<SDL_Keymod>(mod)), pc_key(c.usage, modifiers))
          << SDL_GetScancodeName(c.scancode) << " mod " << mod;
    }
  }
  // The window's own keys beyond the PC's report nothing, modifiers alone included.
  for (const SDL_Scancode other :
       {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT, SDL_SCANCODE_LGUI,
        SDL_SCANCODE_APPLICATION, SDL_SCANCODE_NONUSBACKSLASH, SDL_SCANCODE_F13}) {
    // No key at all is not the same as the key {0, 0}, which stands for Ctrl+Break.
    // SdlScreen::handle_key_down returns on nullopt before it looks at the pause, so pressing
    // Shift alone neither reaches the show nor ends a pause.
    EXPECT_EQ(sdl_key(other, KMOD_NONE), std::nullopt) << SDL_GetScancodeName(other);
  }
}

}  // namespace
}  // namespace zeda
