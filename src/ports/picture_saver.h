// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "host/result.h"
#include "picture/page.h"

namespace zeda {

// Keeps the picture on screen when the user asks for a copy (the window's
// screenshot keys). Gives the name the copy was saved under, or fails with the
// reason in one line.
class PictureSaver {
 public:
  virtual ~PictureSaver() = default;
  virtual Result<std::string> save(const Page& page) = 0;
};

}  // namespace zeda
