#include "host/terminal_modes.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "host/program_end.h"

namespace zeda {

namespace {

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// Synchronized output off (a picture cut short), the scroll region, attributes and
// cursor back, and the main screen.
constexpr std::string_view kLeaveScreen = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

// Holds SIGTTOU back while it lives: a process in the background of its terminal
// may then still set the terminal's modes and write to it, instead of being
// stopped. Giving the terminal back must get through wherever the program stands.
class TerminalOutputAllowed {
 public:
  TerminalOutputAllowed() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &only, &before_);
  }
  TerminalOutputAllowed(const TerminalOutputAllowed&) = delete;
  TerminalOutputAllowed& operator=(const TerminalOutputAllowed&) = delete;
  ~TerminalOutputAllowed() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

}  // namespace

bool TerminalModes::enter(int settings_fd, int out_fd, Wanted wanted, std::string& why) {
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
  // Taking the terminal from the background stops the process until it is brought
  // to the foreground, as job control wants; once the end is asked for (kill %1
  // continues it with SIGTERM) it is not taken again.
  if (end_requested()) return;
  termios modes = saved_;
  modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
  if (wanted_.raw_keys) {
    modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | IEXTEN));
    modes.c_iflag &=
        static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  }
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  ::tcsetattr(settings_fd_, TCSANOW, &modes);
  if (wanted_.alternate_screen) write_all(out_fd_, kEnterScreen);
  held_ = true;
}

void TerminalModes::restore() {
  if (!held_) return;
  held_ = false;
  const TerminalOutputAllowed allowed;
  if (wanted_.alternate_screen) write_all(out_fd_, kLeaveScreen);
  while (::tcsetattr(settings_fd_, TCSANOW, &saved_) != 0 && errno == EINTR) {
  }
}

int TerminalModes::quit_character() const {
  const cc_t quit = saved_.c_cc[VQUIT];
  return entered_ && wanted_.raw_keys && quit != _POSIX_VDISABLE ? quit : -1;
}

void TerminalModes::reenter() {
  if (entered_) apply();
}

}  // namespace zeda
