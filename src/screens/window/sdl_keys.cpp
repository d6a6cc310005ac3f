#include "screens/window/sdl_keys.h"

#include <array>
#include <cstdint>

namespace zeda {

namespace {

using Key = std::optional<BiosKey>;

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
  SDL_Scancode scancode;
  Lock lock;
  Key plain;
  Key shift;
  Key ctrl;
  Key alt;
};

constexpr KeyRow letter(SDL_Scancode scancode, char c, int scan) {
  return {scancode, Lock::kCaps, ch(c, scan), ch(c - 'a' + 'A', scan), ch(c - 'a' + 1, scan),
          ext(scan)};
}

constexpr KeyRow function_key(SDL_Scancode scancode, int plain, int shift, int ctrl, int alt) {
  return {scancode, Lock::kPlain, ext(plain), ext(shift), ext(ctrl), ext(alt)};
}

// The separate editing and arrow keys read like the keypad's with Num Lock off;
// Shift does not change them.
constexpr KeyRow editing_key(SDL_Scancode scancode, int scan, int ctrl, int alt) {
  return {scancode, Lock::kPlain, ext(scan), ext(scan), ext(ctrl), ext(alt)};
}

// Alt with a keypad digit composes a character code on the PC; it reports nothing
// by itself.
constexpr KeyRow keypad_key(SDL_Scancode scancode, char digit, int scan, int ctrl) {
  return {scancode, Lock::kNum, ext(scan), ch(digit, scan), ext(ctrl), kNoKey};
}

// The PC scan codes of the US keyboard and the keys its keyboard service reports.
constexpr std::array kKeyTable = {
    KeyRow{SDL_SCANCODE_ESCAPE, Lock::kPlain, ch(27, 1), ch(27, 1), ch(27, 1), ext(1)},
    KeyRow{SDL_SCANCODE_1, Lock::kPlain, ch('1', 2), ch('!', 2), kNoKey, ext(120)},
    KeyRow{SDL_SCANCODE_2, Lock::kPlain, ch('2', 3), ch('@', 3), ext(3), ext(121)},
    KeyRow{SDL_SCANCODE_3, Lock::kPlain, ch('3', 4), ch('#', 4), kNoKey, ext(122)},
    KeyRow{SDL_SCANCODE_4, Lock::kPlain, ch('4', 5), ch('$', 5), kNoKey, ext(123)},
    KeyRow{SDL_SCANCODE_5, Lock::kPlain, ch('5', 6), ch('%', 6), kNoKey, ext(124)},
    KeyRow{SDL_SCANCODE_6, Lock::kPlain, ch('6', 7), ch('^', 7), ch(0x1E, 7), ext(125)},
    KeyRow{SDL_SCANCODE_7, Lock::kPlain, ch('7', 8), ch('&', 8), kNoKey, ext(126)},
    KeyRow{SDL_SCANCODE_8, Lock::kPlain, ch('8', 9), ch('*', 9), kNoKey, ext(127)},
    KeyRow{SDL_SCANCODE_9, Lock::kPlain, ch('9', 10), ch('(', 10), kNoKey, ext(128)},
    KeyRow{SDL_SCANCODE_0, Lock::kPlain, ch('0', 11), ch(')', 11), kNoKey, ext(129)},
    KeyRow{SDL_SCANCODE_MINUS, Lock::kPlain, ch('-', 12), ch('_', 12), ch(0x1F, 12), ext(130)},
    KeyRow{SDL_SCANCODE_EQUALS, Lock::kPlain, ch('=', 13), ch('+', 13), kNoKey, ext(131)},
    KeyRow{SDL_SCANCODE_BACKSPACE, Lock::kPlain, ch(8, 14), ch(8, 14), ch(0x7F, 14), ext(14)},
    KeyRow{SDL_SCANCODE_TAB, Lock::kPlain, ch(9, 15), ext(15), ext(148), ext(165)},
    letter(SDL_SCANCODE_Q, 'q', 16),
    letter(SDL_SCANCODE_W, 'w', 17),
    letter(SDL_SCANCODE_E, 'e', 18),
    letter(SDL_SCANCODE_R, 'r', 19),
    letter(SDL_SCANCODE_T, 't', 20),
    letter(SDL_SCANCODE_Y, 'y', 21),
    letter(SDL_SCANCODE_U, 'u', 22),
    letter(SDL_SCANCODE_I, 'i', 23),
    letter(SDL_SCANCODE_O, 'o', 24),
    letter(SDL_SCANCODE_P, 'p', 25),
    KeyRow{SDL_SCANCODE_LEFTBRACKET, Lock::kPlain, ch('[', 26), ch('{', 26), ch(0x1B, 26), ext(26)},
    KeyRow{SDL_SCANCODE_RIGHTBRACKET, Lock::kPlain, ch(']', 27), ch('}', 27), ch(0x1D, 27),
           ext(27)},
    KeyRow{SDL_SCANCODE_RETURN, Lock::kPlain, ch(13, 28), ch(13, 28), ch(10, 28), ext(28)},
    letter(SDL_SCANCODE_A, 'a', 30),
    letter(SDL_SCANCODE_S, 's', 31),
    letter(SDL_SCANCODE_D, 'd', 32),
    letter(SDL_SCANCODE_F, 'f', 33),
    letter(SDL_SCANCODE_G, 'g', 34),
    letter(SDL_SCANCODE_H, 'h', 35),
    letter(SDL_SCANCODE_J, 'j', 36),
    letter(SDL_SCANCODE_K, 'k', 37),
    letter(SDL_SCANCODE_L, 'l', 38),
    KeyRow{SDL_SCANCODE_SEMICOLON, Lock::kPlain, ch(';', 39), ch(':', 39), kNoKey, ext(39)},
    KeyRow{SDL_SCANCODE_APOSTROPHE, Lock::kPlain, ch('\'', 40), ch('"', 40), kNoKey, ext(40)},
    KeyRow{SDL_SCANCODE_GRAVE, Lock::kPlain, ch('`', 41), ch('~', 41), kNoKey, ext(41)},
    KeyRow{SDL_SCANCODE_BACKSLASH, Lock::kPlain, ch('\\', 43), ch('|', 43), ch(0x1C, 43), ext(43)},
    letter(SDL_SCANCODE_Z, 'z', 44),
    letter(SDL_SCANCODE_X, 'x', 45),
    letter(SDL_SCANCODE_C, 'c', 46),
    letter(SDL_SCANCODE_V, 'v', 47),
    letter(SDL_SCANCODE_B, 'b', 48),
    letter(SDL_SCANCODE_N, 'n', 49),
    letter(SDL_SCANCODE_M, 'm', 50),
    KeyRow{SDL_SCANCODE_COMMA, Lock::kPlain, ch(',', 51), ch('<', 51), kNoKey, ext(51)},
    KeyRow{SDL_SCANCODE_PERIOD, Lock::kPlain, ch('.', 52), ch('>', 52), kNoKey, ext(52)},
    KeyRow{SDL_SCANCODE_SLASH, Lock::kPlain, ch('/', 53), ch('?', 53), kNoKey, ext(53)},
    KeyRow{SDL_SCANCODE_SPACE, Lock::kPlain, ch(' ', 57), ch(' ', 57), ch(' ', 57), ch(' ', 57)},
    function_key(SDL_SCANCODE_F1, 59, 84, 94, 104),
    function_key(SDL_SCANCODE_F2, 60, 85, 95, 105),
    function_key(SDL_SCANCODE_F3, 61, 86, 96, 106),
    function_key(SDL_SCANCODE_F4, 62, 87, 97, 107),
    function_key(SDL_SCANCODE_F5, 63, 88, 98, 108),
    function_key(SDL_SCANCODE_F6, 64, 89, 99, 109),
    function_key(SDL_SCANCODE_F7, 65, 90, 100, 110),
    function_key(SDL_SCANCODE_F8, 66, 91, 101, 111),
    function_key(SDL_SCANCODE_F9, 67, 92, 102, 112),
    function_key(SDL_SCANCODE_F10, 68, 93, 103, 113),
    function_key(SDL_SCANCODE_F11, 133, 135, 137, 139),
    function_key(SDL_SCANCODE_F12, 134, 136, 138, 140),
    editing_key(SDL_SCANCODE_HOME, 71, 119, 151),
    editing_key(SDL_SCANCODE_UP, 72, 141, 152),
    editing_key(SDL_SCANCODE_PAGEUP, 73, 132, 153),
    editing_key(SDL_SCANCODE_LEFT, 75, 115, 155),
    editing_key(SDL_SCANCODE_RIGHT, 77, 116, 157),
    editing_key(SDL_SCANCODE_END, 79, 117, 159),
    editing_key(SDL_SCANCODE_DOWN, 80, 145, 160),
    editing_key(SDL_SCANCODE_PAGEDOWN, 81, 118, 161),
    editing_key(SDL_SCANCODE_INSERT, 82, 146, 162),
    editing_key(SDL_SCANCODE_DELETE, 83, 147, 163),
    keypad_key(SDL_SCANCODE_KP_7, '7', 71, 119),
    keypad_key(SDL_SCANCODE_KP_8, '8', 72, 141),
    keypad_key(SDL_SCANCODE_KP_9, '9', 73, 132),
    keypad_key(SDL_SCANCODE_KP_4, '4', 75, 115),
    keypad_key(SDL_SCANCODE_KP_5, '5', 76, 143),
    keypad_key(SDL_SCANCODE_KP_6, '6', 77, 116),
    keypad_key(SDL_SCANCODE_KP_1, '1', 79, 117),
    keypad_key(SDL_SCANCODE_KP_2, '2', 80, 145),
    keypad_key(SDL_SCANCODE_KP_3, '3', 81, 118),
    keypad_key(SDL_SCANCODE_KP_0, '0', 82, 146),
    keypad_key(SDL_SCANCODE_KP_PERIOD, '.', 83, 147),
    // The enhanced keyboard's keypad Enter and slash carry the marker 0xE0 as their
    // scan code and read like Enter and slash.
    KeyRow{SDL_SCANCODE_KP_DIVIDE, Lock::kPlain, ch('/', 0xE0), ch('/', 0xE0), ext(149), ext(164)},
    KeyRow{SDL_SCANCODE_KP_MULTIPLY, Lock::kPlain, ch('*', 55), ch('*', 55), ext(150), ext(55)},
    KeyRow{SDL_SCANCODE_KP_MINUS, Lock::kPlain, ch('-', 74), ch('-', 74), ext(142), ext(74)},
    KeyRow{SDL_SCANCODE_KP_PLUS, Lock::kPlain, ch('+', 78), ch('+', 78), ext(144), ext(78)},
    KeyRow{SDL_SCANCODE_KP_ENTER, Lock::kPlain, ch(13, 0xE0), ch(13, 0xE0), ch(10, 0xE0), ext(166)},
};

}  // namespace

std::optional<BiosKey> sdl_key(SDL_Scancode scancode, SDL_Keymod mod) {
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool shift = (mod & KMOD_SHIFT) != 0;

  // Ctrl+Break: the Pause key with Ctrl, or Ctrl+Scroll Lock as on the first PCs.
  if (scancode == SDL_SCANCODE_PAUSE || scancode == SDL_SCANCODE_SCROLLLOCK) {
    if (ctrl) return BiosKey{0, 0};
    return std::nullopt;
  }

  for (const KeyRow& row : kKeyTable) {
    if (row.scancode != scancode) continue;
    // The keyboard service looks at Alt first, then Ctrl, then Shift.
    if (alt) return row.alt;
    if (ctrl) return row.ctrl;
    bool shifted = shift;
    if (row.lock == Lock::kCaps && (mod & KMOD_CAPS) != 0) shifted = !shifted;
    if (row.lock == Lock::kNum && (mod & KMOD_NUM) != 0) shifted = !shifted;
    return shifted ? row.shift : row.plain;
  }
  return std::nullopt;
}

}  // namespace zeda
