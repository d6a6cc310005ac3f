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

// Where the program's time comes from: the machine's monotonic clock, or a
// virtual clock that counts time instead of sleeping it (batch runs, tests).
class Clock {
 public:
  virtual ~Clock() = default;
  // The current time in nanoseconds since an arbitrary start.
  virtual std::int64_t now_ns() = 0;
  // Whether time passes only by advance_to.
  virtual bool is_virtual() const = 0;
  // Virtual clocks: moves time on to `deadline_ns`; never moves it back. Real
  // clocks ignore it.
  virtual void advance_to(std::int64_t deadline_ns) = 0;
};

class RealClock final : public Clock {
 public:
  std::int64_t now_ns() override;
  bool is_virtual() const override { return false; }
  void advance_to(std::int64_t) override {}
};

class VirtualClock final : public Clock {
 public:
  std::int64_t now_ns() override { return now_; }
  bool is_virtual() const override { return true; }
  void advance_to(std::int64_t deadline_ns) override {
    if (deadline_ns > now_) now_ = deadline_ns;
  }

 private:
  std::int64_t now_ = 0;
};

}  // namespace zeda
