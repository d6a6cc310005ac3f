// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/options.h"
#include "host/clock.h"
#include "host/result.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "numbers/extended.h"
#include "pc/key_source.h"
#include "pc/screen.h"
#include "pc/services.h"
#include "show/show.h"

namespace zeda {

// The keys of one screensaver show. None come from the user, whose keyboard the
// screensaver owns; once the playback has run for its time, Esc, which ends the
// show, so that the next one draws again. The playback starts at its first busy
// wait, which this watches as the show's trace.
class ScreensaverKeys final : public KeySource, public ServiceTrace {
 public:
  ScreensaverKeys(Clock& clock, std::int64_t playback_ns)
      : clock_(clock), playback_ns_(playback_ns) {}

  std::optional<KeyString> poll() override;
  // The fatal report waits for no key: nobody is there to press one.
  bool wait_for_any_key() override { return false; }
  void on_busy_wait(Extended passes) override;

 private:
  Clock& clock_;
  std::int64_t playback_ns_;
  std::optional<std::int64_t> playback_end_ns_;
};

// Runs whole shows on `screen` one after another, each from empty pages and its
// first frame, each ending `playback_ns` into its playback, until the program is
// asked to end (SIGTERM, the window gone) or a show ends with the fatal report.
// Nothing is written to standard output. `shows` > 0 stops after that many.
ShowEnd run_screensaver(Screen& screen, Clock& clock, const StartupRecord& record, int page_count,
                        std::int64_t playback_ns, TextOut& err, int shows = 0);

// The window that the screensaver of `options` draws into: --window-id's, or for
// --root the screensaver's own (`xscreensaver_window`, the value of
// XSCREENSAVER_WINDOW, when set) or else the root window (0). Fails, with the line
// for the user, when the variable names no window.
Result<unsigned long> screensaver_window(const Options& options, const char* xscreensaver_window);

}  // namespace zeda
