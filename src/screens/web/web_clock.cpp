#include "screens/web/web_clock.h"

#include <emscripten.h>

#include <cmath>

namespace zeda {

namespace {
// The browser's timers count whole milliseconds; rounding up keeps a wait from
// coming back before its deadline and going round again at once.
unsigned whole_ms(std::int64_t span_ns) {
  return static_cast<unsigned>((span_ns + 999'999) / 1'000'000);
}
}  // namespace

std::int64_t WebClock::now_ns() {
  return static_cast<std::int64_t>(std::floor(emscripten_get_now() * 1e6));
}

void WebClock::wait_until(std::int64_t deadline_ns, EventWait& events) {
  for (;;) {
    const std::int64_t left = deadline_ns - now_ns();
    if (left <= 0) break;
    events.wait_for_events(left);
  }
  events.wait_for_events(0);
}

void WebClock::sleep_until(std::int64_t deadline_ns) {
  const std::int64_t left = deadline_ns - now_ns();
  if (left > 0) emscripten_sleep(whole_ms(left));
}

}  // namespace zeda
