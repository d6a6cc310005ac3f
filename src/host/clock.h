// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <limits>

namespace zeda {

// The time `span_ns` (not negative) after `start_ns`, held at the largest time the
// clock can count: a virtual clock that has counted many very long waits must not
// wrap round into the past.
constexpr std::int64_t time_after(std::int64_t start_ns, std::int64_t span_ns) {
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  return span_ns > kLatest - start_ns ? kLatest : start_ns + span_ns;
}

// What the program does while time passes: handles outside events (keys, the
// window's events), waiting at most `timeout_ns` for the first one. It may throw to
// end the wait (an end request).
class EventWait {
 public:
  virtual ~EventWait() = default;
  virtual void wait_for_events(std::int64_t timeout_ns) = 0;
};

// Where the program's time comes from, and how it passes: the machine's monotonic
// clock, or a virtual clock that counts time instead of sleeping it (batch runs,
// tests). Every sleep and every timed wait of the program goes through one.
class Clock {
 public:
  virtual ~Clock() = default;
  // The current time in nanoseconds since an arbitrary start.
  virtual std::int64_t now_ns() = 0;
  // Passes the time until `deadline_ns`, handing the waiting to `events` so that
  // what comes meanwhile is handled.
  virtual void wait_until(std::int64_t deadline_ns, EventWait& events) = 0;
  // Passes the time until `deadline_ns` with nothing to wait for; a signal ends it
  // early on the machine's clock.
  virtual void sleep_until(std::int64_t deadline_ns) = 0;

  void sleep_for(std::int64_t span_ns) { sleep_until(time_after(now_ns(), span_ns)); }
};

// The machine's monotonic clock. A wait is handed to the events in slices
// (kWaitSliceNs), so that an end request made by a signal is seen soon even where
// the events' own wait is not cut short by signals.
class RealClock final : public Clock {
 public:
  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns, EventWait& events) override;
  void sleep_until(std::int64_t deadline_ns) override;
};

// Time that passes only when the program waits: a wait moves the clock on to its
// deadline at once, and the events are looked at once, without waiting.
class VirtualClock final : public Clock {
 public:
  std::int64_t now_ns() override { return now_; }
  void wait_until(std::int64_t deadline_ns, EventWait& events) override {
    sleep_until(deadline_ns);
    events.wait_for_events(0);
  }
  void sleep_until(std::int64_t deadline_ns) override {
    if (deadline_ns > now_) now_ = deadline_ns;
  }

 private:
  std::int64_t now_ = 0;
};

// The show's own time: the machine's clock, less every while the show was paused.
// While paused no time passes for the show: now_ns stands still, and every wait
// goes on waiting, handling the events (one of which may end the pause or the
// show); once resumed, the waits go on where they stopped, so a wait left with
// 5 ms to go still has 5 ms to go.
class PausableClock final : public Clock {
 public:
  // How long a paused wait waits for the events at a time.
  static constexpr std::int64_t kPausedLookNs = 20'000'000;

  explicit PausableClock(Clock& machine) : machine_(machine) {}

  std::int64_t now_ns() override;
  void wait_until(std::int64_t deadline_ns, EventWait& events) override;
  void sleep_until(std::int64_t deadline_ns) override;

  // Stops the show's time (true) or lets it go on (false); the same again changes
  // nothing.
  void set_paused(bool paused);
  bool paused() const { return paused_; }

 private:
  Clock& machine_;
  bool paused_ = false;
  std::int64_t paused_at_ = 0;  // the show's time when it was paused
  std::int64_t behind_ns_ = 0;  // how far the show's time is behind the machine's
};

}  // namespace zeda
