// SPDX-License-Identifier: MIT
#include "host/terminal_modes.h"

#include <cerrno>
#include <string_view>

#include "host/program_end.h"

namespace zeda {

namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// The alternate screen entered already by the text screen: only the cursor goes.
constexpr std::string_view kTakeScreen = "\x1b[?25l";
// Synchronized output off (a picture cut short), the scroll region, attributes and
// cursor back, and the main screen.
constexpr std::string_view kLeaveScreen = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

bool alternate_screen_shown = false;

}  // namespace

bool on_alternate_screen() { return alternate_screen_shown; }
void set_on_alternate_screen(bool on) { alternate_screen_shown = on; }

Result<void> TerminalModes::enter(int settings_fd, int out_fd, Wanted wanted) {
  restore();
  if (!host().read_terminal_settings(settings_fd, saved_)) {
    return Error{ENOTTY, "the terminal's settings cannot be read"};
  }
  settings_fd_ = settings_fd;
  out_fd_ = out_fd;
  wanted_ = wanted;
  entered_ = true;
  apply();
  return {};
}

void TerminalModes::apply() {
  // Taking the terminal from the background stops the process until it is brought
  // to the foreground, as job control wants; once the end is asked for (kill %1
  // continues it with SIGTERM) it is not taken again.
  if (end_requested()) return;
  // The terminal is the program's again: its reader is waited for as before.
  forget_readers_given_up();
  host().set_terminal_modes(settings_fd_, saved_, wanted_.modes);
  if (wanted_.alternate_screen) {
    (void)write_all(out_fd_, alternate_screen_shown ? kTakeScreen : kEnterScreen);
    alternate_screen_shown = true;
  }
  held_ = true;
}

void TerminalModes::restore() {
  if (!held_) return;
  held_ = false;
  if (wanted_.alternate_screen) alternate_screen_shown = false;
  host().restore_terminal(settings_fd_, saved_, out_fd_,
                          wanted_.alternate_screen ? kLeaveScreen : std::string_view());
}

int TerminalModes::quit_character() const {
  return entered_ && wanted_.modes.raw_keys ? saved_.quit_character : -1;
}

void TerminalModes::reenter() {
  if (entered_) apply();
}

void wait_for_terminal_key(int fd) {
  TerminalSettings saved;
  if (!host().read_terminal_settings(fd, saved)) return;
  // No signals from keys either: Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other
  // here, so that none stops or kills the program with the terminal left silent.
  host().set_terminal_modes(fd, saved, TerminalModeRequest{.raw_keys = true});
  host().discard_terminal_input(fd);
  char byte = 0;
  for (;;) {
    const Result<std::size_t> got = host().read(fd, &byte, 1);
    if (got || got.error().code != EINTR || end_requested()) break;
  }
  host().restore_terminal(fd, saved, fd, {});
}

}  // namespace zeda
