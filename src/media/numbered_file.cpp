// SPDX-License-Identifier: MIT
#include "media/numbered_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace zeda {

// Tries the numbers upward from 1 and lets the creation itself tell whether a name is taken, with
// no separate check beforehand.
Result<NumberedFile> create_numbered_file(const std::string& folder, std::string_view extension) {
  const std::string prefix = folder.empty() ? std::string() : folder + "/";
  for (int number = 1; number <= kLastFileNumber; ++number) {
    char digits[16];
    // Four digits are the least, not the most: 7 gives 0007, and 12345 keeps all five.
    std::snprintf(digits, sizeof digits, "%04d", number);
    std::string path = prefix + "zeda-" + digits + "." + std::string(extension);
    const Result<int> created = host().create_new_file(path);
    if (created) return NumberedFile{std::move(path), *created};
    const int error = created.error().code;
    // Only a taken name leads to the next number; any other error ends the search at once.
    if (error != EEXIST) return Error{error, "cannot create " + path + ": " + std::strerror(error)};
  }
  return Error{EEXIST};
}

}  // namespace zeda
