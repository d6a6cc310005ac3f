// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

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
    // Block elements U+2580 to U+259F: the pixel is a half or, with the rows
    // spread to 4:3, a full block.
    EXPECT_NE(shown.find("\xe2\x96"), std::string::npos) << "half blocks at 330 x 110";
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
  // Braille U+2800 to U+28FF.
  EXPECT_TRUE(redrawn.find("\xe2\xa0") != std::string::npos ||
              redrawn.find("\xe2\xa1") != std::string::npos ||
              redrawn.find("\xe2\xa2") != std::string::npos ||
              redrawn.find("\xe2\xa3") != std::string::npos)
      << "no braille at 170 x 55";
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

// Sets or unsets an environment variable while it lives.
struct ScopedVariable {
  ScopedVariable(const char* variable, const char* value) : name(variable) {
    if (const char* old = std::getenv(name)) saved = old;
    had = std::getenv(name) != nullptr;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (had) {
      ::setenv(name, saved.c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  const char* name;
  std::string saved;
  bool had = false;
};

TEST(TerminalScreen, ShowsPixelsWhereTheTerminalAnswersItCan) {
  using namespace std::chrono_literals;
  struct Case {
    const char* what;
    const char* tmux;
    const char* answer;  // nullptr: the terminal answers nothing
    std::chrono::milliseconds delay;
    TerminalGraphics first;         // what draws the first picture
    TerminalGraphics later;         // and once the late answers are in
    const char* drawn;              // bytes the pictures must hold
    bool window_pixels = true;      // the window size tells the pixels
    const char* changed = nullptr;  // bytes a picture changed by a pixel must hold
  };
  const Case cases[] = {
      {"sixel, answered at once", nullptr, "\x1b[?63;1;2;4c", 0ms, TerminalGraphics::kSixel,
       TerminalGraphics::kSixel, "\x1bP0;1;0q"},
      {"kitty, answered at once: a changed picture is sent whole", nullptr,
       "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", 0ms, TerminalGraphics::kKitty, TerminalGraphics::kKitty,
       "\x1b_Ga=t,f=24,o=z", true, "\x1b_Ga=t,f=24,o=z"},
      {"kitty that edits its images", nullptr, "\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
       0ms, TerminalGraphics::kKitty, TerminalGraphics::kKitty, "\x1b_Ga=t,f=24,o=z", true,
       "\x1b_Ga=f,r=1,i=1,"},
      {"a slow link: text first, then pixels", nullptr, "\x1b[?63;4c", 400ms,
       TerminalGraphics::kText, TerminalGraphics::kSixel, "\x1bP0;1;0q"},
      {"no answer: text", nullptr, nullptr, 0ms, TerminalGraphics::kText, TerminalGraphics::kText,
       "\xe2\x96"},
      {"inside tmux: text, nothing asked", "/tmp/tmux-0/default,1,0", "\x1b[?63;4c", 0ms,
       TerminalGraphics::kText, TerminalGraphics::kText, "\xe2\x96"},
      {"a cell no font has, without the window's pixels: text", nullptr,
       "\x1b[6;100000;100000t\x1b[?63;4c", 0ms, TerminalGraphics::kText, TerminalGraphics::kText,
       "\xe2\x96", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    winsize ws{};
    ws.ws_col = 330;
    ws.ws_row = 110;
    ws.ws_xpixel = c.window_pixels ? 330 * 4 : 0;
    ws.ws_ypixel = c.window_pixels ? 110 * 8 : 0;
    ::ioctl(pty.master, TIOCSWINSZ, &ws);
    TermVariable term("xterm");
    ScopedVariable tmux("TMUX", c.tmux);
    // The terminal: reads everything the program sends, and answers the question.
    std::string received;
    std::atomic<bool> done{false};
    std::thread terminal([&] {
      char buffer[65536];
      std::optional<std::chrono::steady_clock::time_point> answer_at;
      bool answered = false;
      for (;;) {
        // Once the program is done, what it wrote is all there: read it to the end.
        const bool last = done;
        const ssize_t got = ::read(pty.master, buffer, sizeof buffer);
        if (got <= 0 && last) break;
        if (got > 0) received.append(buffer, static_cast<std::size_t>(got));
        if (!answer_at && received.find("\x1b[c") != std::string::npos) {
          answer_at = std::chrono::steady_clock::now() + c.delay;
        }
        if (answer_at && !answered && std::chrono::steady_clock::now() >= *answer_at) {
          answered = true;
          if (c.answer) {
            EXPECT_EQ(::write(pty.master, c.answer, std::strlen(c.answer)),
                      static_cast<ssize_t>(std::strlen(c.answer)));
          }
        }
        if (got <= 0) std::this_thread::sleep_for(1ms);
      }
    });
    TerminalScreen screen(pty.slave, pty.slave, real_clock);
    std::string why;
    ASSERT_TRUE(screen.open(why)) << why;
    EXPECT_EQ(screen.graphics(), c.first);
    Page page{};
    page[100 * kColumns + 7] = 9;
    screen.show(page);
    KeyBuffer keys;
    // A late answer may take a while on a busy machine: up to three seconds.
    for (int i = 0; i < 50 && !(i >= 5 && screen.graphics() == c.later); ++i) {
      screen.handle_events(60'000'000, keys);
    }
    EXPECT_EQ(screen.graphics(), c.later);
    EXPECT_EQ(keys.size(), 0u) << "an answer was taken for a key";
    // The picture as the terminal has it, then a pixel more.
    page[120 * kColumns + 9] = 10;
    screen.show(page);
    done = true;
    terminal.join();
    const std::string shown = received;
    EXPECT_NE(shown.find(c.drawn), std::string::npos);
    if (c.changed) {
      EXPECT_NE(shown.find(c.changed, shown.find(c.drawn) + 1), std::string::npos);
    }
    EXPECT_EQ(shown.find("\x1b[c") != std::string::npos, c.tmux == nullptr) << "the question";
    screen.close();
    EXPECT_TRUE(pty.modes_as_found());
  }
}

TEST(TerminalScreen, OnlyCellsAFontCanHaveSizeThePixels) {
  const std::tuple<int, int, bool> cases[] = {
      {10, 20, true}, {1, 1, true},     {256, 512, true}, {0, 20, false},
      {10, 0, false}, {257, 20, false}, {10, 513, false}, {-4, 20, false},
  };
  for (const auto& [width, height, plausible] : cases) {
    EXPECT_EQ(plausible_cell(width, height), plausible) << width << " x " << height;
  }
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
