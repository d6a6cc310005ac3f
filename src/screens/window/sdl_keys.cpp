// SPDX-License-Identifier: MIT
#include "screens/window/sdl_keys.h"

#include "pc/key_map.h"

namespace zeda {

// SDL numbers its scancodes by the USB HID usage IDs, as KeyUsage does.
static_assert(static_cast<int>(SDL_SCANCODE_A) == static_cast<int>(KeyUsage::kA));
// One key from each of several blocks of the numbering is compared at compile time, so a shifted
// block stops the build.
static_assert(static_cast<int>(SDL_SCANCODE_RETURN) == static_cast<int>(KeyUsage::kReturn));
static_assert(static_cast<int>(SDL_SCANCODE_F12) == static_cast<int>(KeyUsage::kF12));
static_assert(static_cast<int>(SDL_SCANCODE_UP) == static_cast<int>(KeyUsage::kUp));
static_assert(static_cast<int>(SDL_SCANCODE_KP_PERIOD) ==
              static_cast<int>(KeyUsage::kKeypadPeriod));

// The KMOD masks tested here cover the left and the right key, so either side sets the modifier.
std::optional<BiosKey> sdl_key(SDL_Scancode scancode, SDL_Keymod mod) {
  KeyModifiers modifiers;
  modifiers.shift = (mod & KMOD_SHIFT) != 0;
  modifiers.ctrl = (mod & KMOD_CTRL) != 0;
  modifiers.alt = (mod & KMOD_ALT) != 0;
  modifiers.caps_lock = (mod & KMOD_CAPS) != 0;
  modifiers.num_lock = (mod & KMOD_NUM) != 0;
  // The cast needs no table because both enumerations share their numbers.
  return pc_key(static_cast<KeyUsage>(scancode), modifiers);
}

}  // namespace zeda
