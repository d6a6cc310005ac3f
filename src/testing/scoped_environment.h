// SPDX-License-Identifier: MIT
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeda::testing {

// Sets the environment variables given, and unsets those given no value, for the
// object's life; puts back what was there, an empty value as empty and an unset
// variable unset.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name);
      saved_.push_back({name, old != nullptr ? std::optional<std::string>(old) : std::nullopt});
      put(name, value);
    }
  }
  // One variable.
  ScopedEnvironment(const char* name, const char* value)
      : ScopedEnvironment(std::vector<std::pair<const char*, const char*>>{{name, value}}) {}
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) put(name, value ? value->c_str() : nullptr);
  }

 private:
  static void put(const char* name, const char* value) {
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

}  // namespace zeda::testing
