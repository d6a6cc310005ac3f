// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include "pc/key_map.h"
#include "pc/keyboard.h"

namespace zeda {

// The state bits the page sends with each key: the modifiers held and the locks on.
inline constexpr unsigned kBrowserShift = 1;
inline constexpr unsigned kBrowserCtrl = 2;
inline constexpr unsigned kBrowserAlt = 4;
inline constexpr unsigned kBrowserCapsLock = 8;
inline constexpr unsigned kBrowserNumLock = 16;

// The physical key a browser names by its key code ("KeyA", "ArrowLeft",
// "NumpadEnter"), or nothing for a key the PC's US keyboard does not have.
std::optional<KeyUsage> browser_key_usage(std::string_view code);

// The key the PC keyboard service reports for the browser's key `code` with the
// state bits `state`; nothing for keys it never reported.
std::optional<BiosKey> browser_key(std::string_view code, unsigned state);

}  // namespace zeda
