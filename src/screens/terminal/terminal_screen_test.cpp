#include "screens/terminal/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zeda {
namespace {

RealClock real_clock;

// A pseudo-terminal: the program's side is `slave`, the test reads what it was
// sent from `master`.
struct Pty {
  explicit Pty(int columns = 330, int rows = 110) {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    resize(columns, rows);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    EXPECT_EQ(::tcgetattr(slave, &found), 0);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void resize(int columns, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &ws);
  }
  std::string sent() {
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }
  bool modes_as_found() {
    termios now{};
    ::tcgetattr(slave, &now);
    return now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag &&
           now.c_cflag == found.c_cflag && now.c_lflag == found.c_lflag &&
           std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) == 0;
  }
  int master = -1;
  int slave = -1;
  termios found{};
};

struct TermVariable {
  explicit TermVariable(const char* value) {
    if (const char* old = std::getenv("TERM")) saved = old;
    if (value) {
      ::setenv("TERM", value, 1);
    } else {
      ::unsetenv("TERM");
    }
  }
  ~TermVariable() {
    if (saved.empty()) {
      ::unsetenv("TERM");
    } else {
      ::setenv("TERM", saved.c_str(), 1);
    }
  }
  std::string saved;
};

TEST(TerminalScreen, NeedsATerminalThatCanMoveItsCursor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TermVariable term("xterm");
  std::string why;
  TerminalScreen to_pipe(-1, fds[1], real_clock);
  EXPECT_FALSE(to_pipe.open(why));
  EXPECT_NE(why.find("not a terminal"), std::string::npos) << why;
  ::close(fds[0]);
  ::close(fds[1]);

  for (const char* value : {static_cast<const char*>(nullptr), "", "dumb"}) {
    Pty pty;
    TermVariable dumb(value);
    TerminalScreen screen(pty.slave, pty.slave, real_clock);
    why.clear();
    EXPECT_FALSE(screen.open(why));
    EXPECT_NE(why.find("TERM"), std::string::npos) << why;
    EXPECT_TRUE(pty.modes_as_found());
  }
}

TEST(TerminalScreen, GivesTheTerminalBackAsFound) {
  Pty pty;
  TermVariable term("xterm");
  {
    TerminalScreen screen(pty.slave, pty.slave, real_clock);
    std::string why;
    ASSERT_TRUE(screen.open(why)) << why;
    EXPECT_FALSE(pty.modes_as_found()) << "not in raw mode";
    termios raw{};
    ::tcgetattr(pty.slave, &raw);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);
    Page page{};
    page[100 * kColumns + 7] = 9;
    screen.show(page);
    const std::string shown = pty.sent();
    EXPECT_NE(shown.find("\x1b[?1049h"), std::string::npos) << "alternate screen";
    EXPECT_NE(shown.find("\x1b[?25l"), std::string::npos) << "hidden cursor";
    EXPECT_NE(shown.find("\xe2\x96\x80"), std::string::npos) << "half blocks at 330 x 110";
    // The destructor alone must give everything back.
  }
  EXPECT_TRUE(pty.modes_as_found());
  const std::string left = pty.sent();
  EXPECT_NE(left.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(left.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalScreen, RedrawsWholeAtTheNewSize) {
  Pty pty;
  TermVariable term("xterm");
  TerminalScreen screen(pty.slave, pty.slave, real_clock);
  std::string why;
  ASSERT_TRUE(screen.open(why)) << why;
  Page page{};
  page[100 * kColumns + 7] = 9;
  screen.show(page);
  pty.sent();
  pty.resize(170, 55);
  std::raise(SIGWINCH);
  KeyBuffer keys;
  screen.handle_events(0, keys);
  const std::string redrawn = pty.sent();
  EXPECT_NE(redrawn.find("\x1b[2J"), std::string::npos) << "not redrawn whole";
  EXPECT_NE(redrawn.find("\xe2\xa0"), std::string::npos) << "no braille at 170 x 55";
  screen.close();
  screen.close();
  EXPECT_TRUE(pty.modes_as_found());
}

TEST(TerminalScreen, KeysTypedOnTheTerminalReachTheBuffer) {
  Pty pty;
  TermVariable term("xterm");
  TerminalScreen screen(pty.slave, pty.slave, real_clock);
  std::string why;
  ASSERT_TRUE(screen.open(why)) << why;
  ASSERT_EQ(::write(pty.master, "\x03\x1b[C\r", 5), 5);
  KeyBuffer keys;
  screen.handle_events(1'000'000'000, keys);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.pop(), (BiosKey{3, 46})) << "Ctrl+C is a key";
  EXPECT_EQ(keys.pop(), (BiosKey{0, 77}));
  EXPECT_EQ(keys.pop(), (BiosKey{13, 28})) << "CR stays CR";
}

TEST(TerminalScreen, ColourModeFollowsColorterm) {
  EXPECT_EQ(colour_mode_of("truecolor"), ColourMode::kTrueColour);
  EXPECT_EQ(colour_mode_of("24bit"), ColourMode::kTrueColour);
  EXPECT_EQ(colour_mode_of(nullptr), ColourMode::kAnsi16);
  EXPECT_EQ(colour_mode_of(""), ColourMode::kAnsi16);
  EXPECT_EQ(colour_mode_of("256color"), ColourMode::kAnsi16);
}

}  // namespace
}  // namespace zeda
