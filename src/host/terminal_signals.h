// SPDX-License-Identifier: MIT
#pragma once

#include "host/host.h"

namespace zeda {

// The signals that matter while the program holds a terminal: SIGWINCH, SIGTSTP
// and SIGCONT only set flags, which the terminal's event handling takes (the
// signals that end the program are the application's). Installed while an object lives; the
// handlers found before come back after it.
class TerminalSignals {
 public:
  TerminalSignals() {
    clear_terminal_signals();
    host().catch_terminal_signals(true);
  }
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;
  ~TerminalSignals() { host().catch_terminal_signals(false); }

  // Each returns whether the signal came since the last call, and clears the flag.
  static bool take_resize() { return take_terminal_signal(TerminalSignal::kResize); }
  static bool take_stop() { return take_terminal_signal(TerminalSignal::kStop); }
  static bool take_continue() { return take_terminal_signal(TerminalSignal::kContinue); }
};

// Stops the process as SIGTSTP would have by default, returning once it is continued.
inline void stop_process() { host().stop_process(); }

}  // namespace zeda
