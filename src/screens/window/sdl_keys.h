// SPDX-License-Identifier: MIT
#pragma once

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <optional>

#include "pc/keyboard.h"

namespace zeda {

// The key the PC keyboard service reports for the physical key `scancode` pressed
// with the modifiers and lock states `mod`, on a US layout: a character code for
// ordinary keys, code 0 plus the PC scan code for extended keys, {0, 0} for
// Ctrl+Break. Nothing for keys and combinations the PC never reported: modifier
// keys alone, locks, PrintScreen, Pause, keys a PC keyboard does not have.
std::optional<BiosKey> sdl_key(SDL_Scancode scancode, SDL_Keymod mod);

}  // namespace zeda
