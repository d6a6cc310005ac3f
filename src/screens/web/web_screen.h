// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/clock.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "picture/page.h"

namespace zeda {

// The page's canvas. Each picture goes to the page as RGBA, which the page draws at
// the browser's next refresh; the keys typed on the page arrive as the browser's
// key codes and go through the PC key mapping into the keyboard buffer. A wait
// sleeps in the browser's event loop, so that the tab stays responsive and spends
// no processor time while the show waits.
class WebScreen final : public Screen {
 public:
  // Waits sleep on `clock`, which passes time in the browser's event loop.
  explicit WebScreen(Clock& clock) : clock_(clock) {}

  Result<void> open() override;
  void show(const Page& page) override;
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override {}

 private:
  Clock& clock_;
  std::array<std::uint32_t, kColumns * kRows> rgba_{};
};

}  // namespace zeda
