// SPDX-License-Identifier: MIT
#pragma once

#include <memory>

#include "host/clock.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "logic/shared/shared.h"
#include "pc/display.h"
#include "pc/key_source.h"
#include "pc/presenter.h"
#include "pc/screen.h"
#include "pc/services.h"
#include "ports/screen_host.h"

namespace zeda {

// How a show ended.
enum class ShowEnd {
  kOrderly,      // Esc or Enter in playback, the end of the input, a signal, the close button
  kFatalReport,  // a service refused a request or the arithmetic failed: the report was shown
};

// Where read_key takes its keys from.
struct KeyInput {
  enum class Kind { kConsole, kStream, kGiven };
  Kind kind = Kind::kConsole;
  int fd = -1;                 // kStream: the descriptor the keys come from
  KeySource* given = nullptr;  // kGiven: the caller's source, not owned

  // The keyboard buffer that the screen fills: standard input is the console.
  static KeyInput console() { return {}; }
  // Each poll takes the next byte of `fd` (see StreamKeys); its end ends the program.
  static KeyInput stream(int fd) { return {Kind::kStream, fd, nullptr}; }
  static KeyInput from(KeySource& source) { return {Kind::kGiven, -1, &source}; }
};

// One whole show: the program's logic on its PC, around a screen, a clock and a
// source of keys, everything wired the way the program runs it. The program, the
// tests, the benchmarks and the soak all run their shows through it. Holds the
// eight pages, so it belongs on the heap (make_show).
class Show final : public ScreenHost {
 public:
  Show(Screen& screen, Clock& clock, const StartupRecord& record, int page_count, KeyInput keys,
       TextOut& out, TextOut& err);
  Show(const Show&) = delete;
  Show& operator=(const Show&) = delete;
  ~Show() override;

  // What the screen's title tells, and what its Pause key asks.
  ShowState show_state() const override;
  void set_paused(bool paused) override { presenter.set_paused(paused); }
  std::int64_t show_time_ns() override { return presenter.clock().now_ns(); }

  // Runs main_script until the program ends, then gives the screen back.
  ShowEnd run();

  Presenter presenter;
  Display display;

 private:
  Screen& screen_;
  std::unique_ptr<KeySource> own_keys_;

 public:
  KeySource& keys;
  Services services;
  Shared s;
};

inline std::unique_ptr<Show> make_show(Screen& screen, Clock& clock, const StartupRecord& record,
                                       int page_count, KeyInput keys, TextOut& out, TextOut& err) {
  return std::make_unique<Show>(screen, clock, record, page_count, keys, out, err);
}

}  // namespace zeda
