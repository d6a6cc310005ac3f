// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace zeda {

// `text` (an argument, a path) as an error line shows it: readable text as it is,
// UTF-8 included, and every control character (C0, DEL, C1) and every byte that is
// no UTF-8 character written as \xNN, so that the line stays one line and no
// terminal takes any of it as a command.
std::string printable(std::string_view text);

}  // namespace zeda
