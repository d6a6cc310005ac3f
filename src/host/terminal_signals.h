#pragma once

#include <csignal>

namespace zeda {

// The signals that matter while the program holds a terminal: SIGWINCH, SIGTSTP
// and SIGCONT only set flags, which the terminal's event handling takes (the
// signals that end the program are the application's). Installed while an object lives; the
// handlers found before come back after it.
class TerminalSignals {
 public:
  TerminalSignals();
  TerminalSignals(const TerminalSignals&) = delete;
  TerminalSignals& operator=(const TerminalSignals&) = delete;
  ~TerminalSignals();

  // Each returns whether the signal came since the last call, and clears the flag.
  static bool take_resize();
  static bool take_stop();
  static bool take_continue();

 private:
  struct sigaction old_winch_ {};
  struct sigaction old_tstp_ {};
  struct sigaction old_cont_ {};
};

// Stops the process as SIGTSTP would have by default, returning once it is continued.
void stop_process();

}  // namespace zeda
