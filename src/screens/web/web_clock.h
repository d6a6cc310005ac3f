// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "host/clock.h"

namespace zeda {

// The machine's clock in a browser: the page's monotonic clock, which stands still
// while the show is paused. Time passes in the browser's event loop: a wait hands
// the whole span to the events (the page's screen sleeps there), and a sleep gives
// control back to the browser until its deadline (and through a pause), so that
// the tab stays responsive and no processor time is spent waiting.
class WebClock final : public Clock {
 public:
  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns, EventWait& events) override;
  void sleep_until(std::int64_t deadline_ns) override;
};

}  // namespace zeda
