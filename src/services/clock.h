#pragma once

#include <cstdint>

namespace zeda {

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
