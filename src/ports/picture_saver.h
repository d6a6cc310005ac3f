// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "picture/page.h"

namespace zeda {

// Keeps the picture on screen when the user asks for a copy (the window's
// screenshot keys). Returns the name the copy was saved under, or nothing, with the
// reason in `error`.
class PictureSaver {
 public:
  virtual ~PictureSaver() = default;
  virtual std::optional<std::string> save(const Page& page, std::string& error) = 0;
};

}  // namespace zeda
