// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "pc/keyboard.h"
#include "pc/screen.h"

namespace zeda::testing {

// A screen that opens and shows nothing.
class BlankScreen final : public Screen {
 public:
  Result<void> open() override { return {}; }
  void show(const Page&) override {}
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override {}
};

}  // namespace zeda::testing
