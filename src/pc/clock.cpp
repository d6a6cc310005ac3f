/*
 * Reads the monotonic clock as one signed 64-bit count of nanoseconds.
 */
#include "pc/clock.h"

#include <ctime>

namespace zeda {

std::int64_t RealClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace zeda
