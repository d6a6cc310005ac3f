// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeda {

// Base64 of `bytes`, appended to `out`.
void append_base64(const std::uint8_t* bytes, std::size_t size, std::string& out);

}  // namespace zeda
