/*
 * Passes the waiting time by sleeping and adds no keys; a signal ends the sleep early.
 */
#include "services/none_screen.h"

#include <ctime>

namespace zeda {

void NoneScreen::handle_events(std::int64_t timeout_ns, KeyBuffer&) {
  if (timeout_ns <= 0) return;
  timespec pause{static_cast<time_t>(timeout_ns / 1'000'000'000),
                 static_cast<long>(timeout_ns % 1'000'000'000)};
  nanosleep(&pause, nullptr);
}

}  // namespace zeda
