#include "app/screensaver.h"

#include "host/program_end.h"

namespace zeda {

std::optional<KeyString> ScreensaverKeys::poll() {
  if (playback_end_ns_ && clock_.now_ns() >= *playback_end_ns_) return KeyString("\x1b");
  return KeyString();
}

void ScreensaverKeys::on_busy_wait(Extended /*passes*/) {
  if (!playback_end_ns_) playback_end_ns_ = time_after(clock_.now_ns(), playback_ns_);
}

ShowEnd run_screensaver(Screen& screen, Clock& clock, const StartupRecord& record, int page_count,
                        std::int64_t playback_ns, TextOut& err, int shows) {
  NullTextOut out;
  for (int shown = 1;; ++shown) {
    ScreensaverKeys keys(clock, playback_ns);
    const std::unique_ptr<Show> show =
        make_show(screen, clock, record, page_count, KeyInput::from(keys), out, err);
    show->services.set_trace(&keys);
    const ShowEnd end = show->run();
    if (end == ShowEnd::kFatalReport || end_requested() || shown == shows) return end;
  }
}

std::optional<unsigned long> screensaver_window(const Options& options,
                                                const char* xscreensaver_window,
                                                std::string& error) {
  if (options.window_id) return options.window_id;
  if (xscreensaver_window == nullptr || *xscreensaver_window == '\0') return 0ul;
  const std::optional<unsigned long> id = window_id(xscreensaver_window);
  if (!id) {
    error = "XSCREENSAVER_WINDOW names no X window: '" + printable(xscreensaver_window) + "'";
  }
  return id;
}

}  // namespace zeda
