// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "host/abandon.h"
#include "host/host.h"
#include "host/result.h"
#include "host/text_out.h"

namespace zeda {

// The modes the program puts a terminal in for its run, and the one routine that
// gives them back. Entering saves the terminal's settings as found; restore()
// brings back exactly those, and is used by every way out: the destructor, the
// end of the program (after a signal too) and a stop by SIGTSTP, after which
// reenter() takes the modes again.
class TerminalModes final : private Unfinished {
 public:
  struct Wanted {
    // The terminal's own modes: raw keys, or only no echo and no line editing.
    TerminalModeRequest modes;
    // The picture's own screen: the alternate screen, cursor hidden.
    bool alternate_screen = true;
  };

  TerminalModes() = default;
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  ~TerminalModes() override { restore(); }

  // Takes the terminal: `settings_fd` is the terminal whose modes are set, `out_fd`
  // where the screen controls are written. Fails, with the reason, when
  // `settings_fd` is not a terminal.
  Result<void> enter(int settings_fd, int out_fd, Wanted wanted);
  // Gives back the settings found by enter, the cursor, the attributes and the
  // main screen. Safe to call when nothing is held.
  void restore();
  // Takes the modes again after a stop and continue (whoever ran meanwhile may
  // have changed them); the settings to restore stay those found by enter.
  void reenter();
  bool held() const { return held_; }
  // With raw keys, the terminal's own quit character (normally Ctrl+\) reaches
  // the program as a byte instead of sending SIGQUIT: that byte, or -1 when the
  // terminal has none or keys are not raw.
  int quit_character() const;

 private:
  void finish_now() noexcept override { restore(); }
  void apply();

  int settings_fd_ = -1;
  int out_fd_ = -1;
  Wanted wanted_;
  TerminalSettings saved_;
  bool entered_ = false;  // enter succeeded; the saved settings are valid
  bool held_ = false;     // the program's modes are in force now
};

// Whether the program has put standard output's terminal on its alternate screen
// and shows it now. The show's text screen enters it at its first clear; a terminal
// screen opened then takes it over instead of entering it a second time (which would
// save the cursor of the alternate screen over that of the user's own), and
// whichever leaves it says so here.
bool on_alternate_screen();
void set_on_alternate_screen(bool on);

// Waits for one key on the terminal at `fd`, without echo, after discarding what
// was typed before. Used when no screen could be opened.
void wait_for_terminal_key(int fd);

}  // namespace zeda
