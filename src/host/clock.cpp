// SPDX-License-Identifier: MIT
#include "host/clock.h"

#include <algorithm>

#include "host/host.h"
#include "host/program_end.h"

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

std::int64_t PausableClock::now_ns() {
  return paused_ ? paused_at_ : machine_.now_ns() - behind_ns_;
}

void PausableClock::set_paused(bool paused) {
  if (paused == paused_) return;
  if (paused) {
    paused_at_ = machine_.now_ns() - behind_ns_;
  } else {
    behind_ns_ = machine_.now_ns() - paused_at_;
  }
  paused_ = paused;
}

void PausableClock::wait_until(std::int64_t deadline_ns, EventWait& events) {
  // Each pass waits on the machine for no more than the show has left, so that a
  // pause begun meanwhile never lets the show's time run past its deadline.
  bool looked = false;  // the events have been looked at during this wait
  for (;;) {
    const std::int64_t machine_now = machine_.now_ns();
    if (paused_) {
      // Straight to the events, so that the wait goes on the moment they resume it.
      events.wait_for_events(kPausedLookNs);
    } else if (const std::int64_t left = deadline_ns - now_ns(); left > 0) {
      machine_.wait_until(time_after(machine_now, left), events);
    } else {
      // A wait that is already over still looks at the events once.
      if (!looked) machine_.wait_until(machine_now, events);
      break;
    }
    looked = true;
  }
}

void PausableClock::sleep_until(std::int64_t deadline_ns) {
  const std::int64_t left = deadline_ns - now_ns();
  if (left > 0) machine_.sleep_for(left);
}

}  // namespace zeda
