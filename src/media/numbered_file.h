// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "host/result.h"

namespace zeda {

// The names the screenshots and the recordings made by key are saved under:
// zeda-0001.<extension> up to this number.
inline constexpr int kLastFileNumber = 99999;

struct NumberedFile {
  std::string path;
  int fd = -1;  // open for writing, the caller's to close
};

// Creates the first free zeda-NNNN.<extension> in `folder` (the current folder when
// empty). Each name is created exclusively, so that an existing file is never
// overwritten, not even one that appears meanwhile. Fails with one line naming the
// file when a name cannot be created for a reason other than being taken, and with
// EEXIST and no words when every name is taken.
Result<NumberedFile> create_numbered_file(const std::string& folder, std::string_view extension);

}  // namespace zeda
