// SPDX-License-Identifier: MIT
#include "app/screensaver.h"

#include <cerrno>

#include "host/program_end.h"

namespace zeda {

std::optional<KeyString> ScreensaverKeys::poll() {
  if (playback_end_ns_ && clock_.now_ns() >= *playback_end_ns_) return KeyString("\x1b");
  return KeyString();
}

void ScreensaverKeys::on_busy_wait(Extended /*passes*/) {
  if (!playback_end_ns_) playback_end_ns_ = time_after(clock_.now_ns(), playback_ns_);
}

namespace {

// The screen of every show in turn: opened by the first, given back after the last,
// so that the window stays watched between two shows and each new drawing starts
// on the picture the last one left, as its first picture replaces it.
class KeptOpen final : public Screen {
 public:
  explicit KeptOpen(Screen& screen) : screen_(screen) {}
  ~KeptOpen() override { close_now(); }
  KeptOpen(const KeptOpen&) = delete;
  KeptOpen& operator=(const KeptOpen&) = delete;

  Result<void> open() override {
    if (opened_) return {};
    Result<void> opened = screen_.open();
    opened_ = opened.has_value();
    return opened;
  }
  void show(const Page& page) override { screen_.show(page); }
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override {
    screen_.handle_events(timeout_ns, keys);
  }
  void attach(ScreenHost* host) override { screen_.attach(host); }
  void close() override {}  // a show's end: the next show draws on
  void close_now() {
    if (opened_) screen_.close();
    opened_ = false;
  }

 private:
  Screen& screen_;
  bool opened_ = false;
};

}  // namespace

ShowEnd run_screensaver(Screen& screen, Clock& clock, const StartupRecord& record, int page_count,
                        std::int64_t playback_ns, TextOut& err, int shows) {
  NullTextOut out;
  KeptOpen kept(screen);
  for (int shown = 1;; ++shown) {
    ScreensaverKeys keys(clock, playback_ns);
    const std::unique_ptr<Show> show =
        make_show(kept, clock, record, page_count, KeyInput::from(keys), out, err);
    show->services.add_trace(&keys);
    const ShowEnd end = show->run();
    if (end == ShowEnd::kFatalReport || end_requested() || shown == shows) return end;
  }
}

Result<unsigned long> screensaver_window(const Options& options, const char* xscreensaver_window) {
  if (options.window_id) return *options.window_id;
  if (xscreensaver_window == nullptr || *xscreensaver_window == '\0') return 0ul;
  const std::optional<unsigned long> id = window_id(xscreensaver_window);
  if (!id) {
    return Error{EINVAL,
                 "XSCREENSAVER_WINDOW names no X window: '" + printable(xscreensaver_window) + "'"};
  }
  return *id;
}

}  // namespace zeda
