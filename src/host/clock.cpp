#include "host/clock.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

namespace zeda {

std::int64_t RealClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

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
  if (left <= 0) return;
  const timespec wait{static_cast<time_t>(left / 1'000'000'000),
                      static_cast<long>(left % 1'000'000'000)};
  // ppoll, not nanosleep: a signal ends the sleep, so an end request is seen at once.
  ::ppoll(nullptr, 0, &wait, nullptr);
}

}  // namespace zeda
