#include "host/clock.h"

#include <algorithm>

#include "host/host.h"

namespace zeda {

std::int64_t RealClock::now_ns() { return host().monotonic_ns(); }

void RealClock::wait_until(std::int64_t deadline_ns, EventWait& events) {
  for (;;) {
    const std::int64_t left = deadline_ns - now_ns();
    if (left <= 0) break;
    events.wait_for_events(std::min(left, kWaitSliceNs));
  }
  events.wait_for_events(0);
}

void RealClock::sleep_until(std::int64_t deadline_ns) {
  const std::int64_t left = deadline_ns - now_ns();
  if (left > 0) host().sleep_ns(left);
}

}  // namespace zeda
