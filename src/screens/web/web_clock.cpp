// SPDX-License-Identifier: MIT
#include "screens/web/web_clock.h"

#include <emscripten.h>

#include <cmath>

namespace zeda {

namespace {

// clang-format off
// The machine's time in milliseconds, kept by the page: it stands still while the
// show is paused.
EM_JS(double, page_machine_ms, (), {
  return zedaPage.machineNow();
});
EM_JS(int, page_paused, (), {
  return zedaPage.paused() ? 1 : 0;
});
// Returns once the show is no longer paused.
EM_ASYNC_JS(void, page_resumed, (), {
  await zedaPage.resumed();
});
// clang-format on

// The browser's timers count whole milliseconds; rounding up keeps a wait from
// coming back before its deadline and going round again at once.
unsigned whole_ms(std::int64_t span_ns) {
  return static_cast<unsigned>((span_ns + 999'999) / 1'000'000);
}

}  // namespace

std::int64_t WebClock::now_ns() {
  return static_cast<std::int64_t>(std::floor(page_machine_ms() * 1e6));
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
  // A pause that comes during the sleep stops the machine's time, so the sleep goes
  // on after it for what was left.
  for (;;) {
    const std::int64_t left = deadline_ns - now_ns();
    if (left <= 0) return;
    if (page_paused()) {
      page_resumed();
    } else {
      emscripten_sleep(whole_ms(left));
    }
  }
}

}  // namespace zeda
