// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "host/result.h"

namespace zeda::testing {

// A success, or a failure that shows the error's number and words:
// ASSERT_TRUE(succeeded(screen.open())).
template <class T>
::testing::AssertionResult succeeded(const Result<T>& result) {
  if (result) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "error " << result.error().code << ": " << result.error().words;
}

// The value of `result`, or nothing with the error's words in `words` (emptied on
// a success): for tests that look at the words and the value apart.
template <class T>
std::optional<T> split(Result<T> result, std::string& words) {
  if (!result) {
    words = std::move(result).error().words;
    return std::nullopt;
  }
  words.clear();
  return std::move(result).value();
}
inline bool split(Result<void> result, std::string& words) {
  words = result ? std::string() : std::move(result).error().words;
  return result.has_value();
}

}  // namespace zeda::testing
