/*
 * Switches a terminal to unechoed, unbuffered input and, if wanted, to the alternate screen, and
 * later puts back the settings it found. enter saves those settings and apply derives the new
 * modes from the saved copy, so restore and reenter can alternate around a stop without changes
 * piling up. held_ makes a repeated restore do nothing, while entered_ outlives restore so that
 * reenter knows there is something to take again.
 */
#include "screens/terminal/terminal_modes.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "pc/program_end.h"

namespace zeda {

namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// Synchronized output off (a picture cut short), the scroll region, attributes and
// cursor back, and the main screen.
constexpr std::string_view kLeaveScreen = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace

bool TerminalModes::enter(int settings_fd, int out_fd, Wanted wanted, std::string& why) {
  // A second enter first gives back what is held; otherwise saved_ would take the modes set here
  // for the found ones.
  restore();
  if (::tcgetattr(settings_fd, &saved_) != 0) {
    why = "the terminal's settings cannot be read";
    return false;
  }
  settings_fd_ = settings_fd;
  out_fd_ = out_fd;
  wanted_ = wanted;
  entered_ = true;
  apply();
  return true;
}

void TerminalModes::apply() {
  termios modes = saved_;
  modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
  if (wanted_.raw_keys) {
    // Without ISIG, Ctrl+C arrives as byte 3 instead of raising a signal; without ICRNL below,
    // Enter stays CR.
    modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | IEXTEN));
    modes.c_iflag &=
        static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  }
  // A read returns as soon as one byte is there, with no timer of the driver's own.
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(settings_fd_, TCSANOW, &modes);
  if (wanted_.alternate_screen) write_all(out_fd_, kEnterScreen);
  held_ = true;
}

void TerminalModes::restore() {
  if (!held_) return;
  held_ = false;
  if (wanted_.alternate_screen) write_all(out_fd_, kLeaveScreen);
  while (::tcsetattr(settings_fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
}

void TerminalModes::reenter() {
  if (entered_) apply();
}

}  // namespace zeda
