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
#include <vector>

#include "host/program_end.h"
#include "testing/fake_host.h"
#include "testing/result_support.h"
#include "testing/scoped_environment.h"

namespace zeda {
namespace {

RealClock real_clock;
// The tests of the terminal's modes on a real pty ask it nothing: the questions and
// answers are tested on the scripted host.
constexpr GraphicsChoice kNoQuestion = GraphicsChoice::kText;

// A pseudo-terminal: the program's side is `slave`, the test reads what it was
// sent from `master`.
struct Pty {
  // The default size leaves room for half blocks; the resize test shrinks it to 170 x 55, where
  // braille is expected.
  explicit Pty(int columns = 330, int rows = 110) {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    resize(columns, rows);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    // Taken before a screen opens the terminal, as the reference for modes_as_found.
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
  // Returns what was sent since the last call. The master does not block, so the read fails once
  // the data is drained and the loop ends.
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
    // Compared member by member, because padding in the structure could differ without meaning
    // anything.
    return now.c_iflag == found.c_iflag && now.c_oflag == found.c_oflag &&
           now.c_cflag == found.c_cflag && now.c_lflag == found.c_lflag &&
           std::memcmp(now.c_cc, found.c_cc, sizeof now.c_cc) == 0;
  }
  int master = -1;
  int slave = -1;
  termios found{};
};

using testing::ScopedEnvironment;

TEST(TerminalScreen, NeedsATerminalThatCanMoveItsCursor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const ScopedEnvironment term("TERM", "xterm");
  TerminalScreen to_pipe(-1, fds[1], real_clock);
  const Result<void> on_pipe = to_pipe.open();
  ASSERT_FALSE(on_pipe);
  EXPECT_EQ(on_pipe.error().code, ENOTTY);
  EXPECT_EQ(on_pipe.error().words,
            "--display terminal draws on standard output, which is not a terminal here");
  ::close(fds[0]);
  ::close(fds[1]);

  for (const char* value : {static_cast<const char*>(nullptr), "", "dumb"}) {
    Pty pty;
    const ScopedEnvironment dumb("TERM", value);
    TerminalScreen screen(pty.slave, pty.slave, real_clock, kNoQuestion);
    const Result<void> opened = screen.open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().words,
              "--display terminal needs a terminal that can move its cursor (TERM is unset or "
              "dumb)");
    EXPECT_TRUE(pty.modes_as_found());
  }
}

TEST(TerminalScreen, GivesTheTerminalBackAsFound) {
  Pty pty;
  const ScopedEnvironment term("TERM", "xterm");
  {
    TerminalScreen screen(pty.slave, pty.slave, real_clock, kNoQuestion);
    ASSERT_TRUE(testing::succeeded(screen.open()));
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
  const ScopedEnvironment term("TERM", "xterm");
  TerminalScreen screen(pty.slave, pty.slave, real_clock, kNoQuestion);
  ASSERT_TRUE(testing::succeeded(screen.open()));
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
  const ScopedEnvironment term("TERM", "xterm");
  TerminalScreen screen(pty.slave, pty.slave, real_clock, kNoQuestion);
  ASSERT_TRUE(testing::succeeded(screen.open()));
  ASSERT_EQ(::write(pty.master, "\x03\x1b[C\r", 5), 5);
  KeyBuffer keys;
  screen.handle_events(1'000'000'000, keys);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.pop(), (BiosKey{3, 46})) << "Ctrl+C is a key";
  EXPECT_EQ(keys.pop(), (BiosKey{0, 77}));
  EXPECT_EQ(keys.pop(), (BiosKey{13, 28})) << "CR stays CR";
}

// The terminal screen on a scripted host whose terminal answers the question at
// the start on the virtual clock: what draws the first picture, and what draws
// once the late answers are in.
TEST(TerminalScreen, ShowsPixelsWhereTheTerminalAnswersItCan) {
  constexpr std::int64_t kMs = 1'000'000;
  struct Case {
    const char* what;
    const char* tmux;
    const char* answer;  // nullptr: the terminal answers nothing
    std::int64_t delay_ns;
    TerminalGraphics first;         // what draws the first picture
    TerminalGraphics later;         // and once the late answers are in
    const char* drawn;              // bytes the pictures must hold
    bool window_pixels = true;      // the window size tells the pixels
    const char* changed = nullptr;  // bytes a picture changed by a pixel must hold
  };
  const Case cases[] = {
      {"sixel, answered at once", nullptr, "\x1b[?63;1;2;4c", 0, TerminalGraphics::kSixel,
       TerminalGraphics::kSixel, "\x1bP0;1;0q"},
      {"kitty, answered at once: a changed picture is sent whole", nullptr,
       "\x1b_Gi=31;OK\x1b\\\x1b[?62;22c", 0, TerminalGraphics::kKitty, TerminalGraphics::kKitty,
       "\x1b_Ga=t,f=24,o=z", true, "\x1b_Ga=t,f=24,o=z"},
      {"kitty that edits its images", nullptr, "\x1b_Gi=32;OK\x1b\\\x1b_Gi=31;OK\x1b\\\x1b[?62;22c",
       0, TerminalGraphics::kKitty, TerminalGraphics::kKitty, "\x1b_Ga=t,f=24,o=z", true,
       "\x1b_Ga=f,r=1,i=1,"},
      {"a slow link: text first, then pixels", nullptr, "\x1b[?63;4c", 400 * kMs,
       TerminalGraphics::kText, TerminalGraphics::kSixel, "\x1bP0;1;0q"},
      {"an answer after the late time: text, and no keys", nullptr, "\x1b[?63;4c", 3500 * kMs,
       TerminalGraphics::kText, TerminalGraphics::kText, "\xe2\x96"},
      {"no answer: text", nullptr, nullptr, 0, TerminalGraphics::kText, TerminalGraphics::kText,
       "\xe2\x96"},
      {"inside tmux: text, nothing asked", "/tmp/tmux-0/default,1,0", "\x1b[?63;4c", 0,
       TerminalGraphics::kText, TerminalGraphics::kText, "\xe2\x96"},
      {"an empty TMUX is no tmux", "", "\x1b[?63;4c", 0, TerminalGraphics::kSixel,
       TerminalGraphics::kSixel, "\x1bP0;1;0q"},
      {"a cell no font has, without the window's pixels: text", nullptr,
       "\x1b[6;100000;100000t\x1b[?63;4c", 0, TerminalGraphics::kText, TerminalGraphics::kText,
       "\xe2\x96", false},
      {"cells of 256 x 512 pixels: text, not 947 MB of pixels", nullptr,
       "\x1b[6;512;256t\x1b[?63;4c", 0, TerminalGraphics::kText, TerminalGraphics::kText,
       "\xe2\x96", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost system;
    system.terminal = true;
    system.timed_input = true;
    system.cells = {330, 110, c.window_pixels ? 330 * 4 : 0, c.window_pixels ? 110 * 8 : 0};
    system.variables["TERM"] = "xterm";
    if (c.tmux) system.variables["TMUX"] = c.tmux;
    if (c.answer) system.arrivals.push_back({c.delay_ns, c.answer});
    HostOverride use(system);
    RealClock clock;
    TerminalScreen screen(0, 1, clock);
    ASSERT_TRUE(testing::succeeded(screen.open()));
    EXPECT_EQ(screen.graphics(), c.first);
    Page page{};
    page[100 * kColumns + 7] = 9;
    screen.show(page);
    KeyBuffer keys;
    // The show's polls for four seconds: past the late answers' time.
    while (clock.now_ns() < 4000 * kMs) screen.handle_events(60 * kMs, keys);
    EXPECT_EQ(screen.graphics(), c.later);
    EXPECT_EQ(keys.size(), 0u) << "an answer was taken for a key";
    // The picture as the terminal has it, then a pixel more.
    page[120 * kColumns + 9] = 10;
    screen.show(page);
    const std::string& shown = system.written;
    EXPECT_NE(shown.find(c.drawn), std::string::npos);
    if (c.changed) {
      EXPECT_NE(shown.find(c.changed, shown.find(c.drawn) + 1), std::string::npos);
    }
    EXPECT_EQ(shown.find("\x1b[c") != std::string::npos, c.tmux == nullptr || !*c.tmux)
        << "the question";
    screen.close();
    EXPECT_EQ(system.calls.back(), "release terminal signals");
  }
}

// TERM, COLORTERM and the locale's character set come through the host.
TEST(TerminalScreen, TakesTheTerminalFromTheEnvironment) {
  struct Case {
    const char* what;
    std::optional<std::string> term;
    const char* colorterm;
    const char* codeset;
    bool opens;
    const char* drawn;  // bytes the first picture holds
  };
  const Case cases[] = {
      {"unset TERM", std::nullopt, nullptr, "UTF-8", false, ""},
      {"empty TERM", "", nullptr, "UTF-8", false, ""},
      {"dumb", "dumb", nullptr, "UTF-8", false, ""},
      {"xterm in UTF-8: half blocks", "xterm", nullptr, "UTF-8", true, "\xe2\x96"},
      {"true colour", "xterm", "truecolor", "UTF-8", true, "\x1b[38;2;"},
      {"an ASCII locale: no UTF-8", "xterm", nullptr, "ANSI_X3.4-1968", true, "\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost system;
    system.terminal = true;
    system.timed_input = true;
    system.cells = {330, 110, 0, 0};
    if (c.term) system.variables["TERM"] = *c.term;
    if (c.colorterm) system.variables["COLORTERM"] = c.colorterm;
    system.codeset = c.codeset;
    HostOverride use(system);
    RealClock clock;
    TerminalScreen screen(0, 1, clock, GraphicsChoice::kText);
    const Result<void> opened = screen.open();
    ASSERT_EQ(opened.has_value(), c.opens);
    if (!c.opens) {
      EXPECT_NE(opened.error().words.find("TERM"), std::string::npos) << opened.error().words;
      continue;
    }
    Page page{};
    page[100 * kColumns + 7] = 9;
    page[101 * kColumns + 7] = 9;
    screen.show(page);
    EXPECT_NE(system.written.find(c.drawn), std::string::npos);
    if (std::string_view(c.codeset) != "UTF-8") {
      EXPECT_EQ(system.written.find("\xe2"), std::string::npos) << "UTF-8 in an ASCII locale";
    }
  }
}

// A resize to more pixels than any screen has draws text cells at that size, not
// gigabytes of pixels; back at a real size the pixels return.
TEST(TerminalScreen, DrawsTextWherePixelsWouldNotFit) {
  struct Case {
    const char* what;
    TerminalCells cells;
    TerminalGraphics drawn;
  };
  const Case cases[] = {
      {"1200 x 900 pixels", {120, 45, 1200, 900}, TerminalGraphics::kSixel},
      {"cells of 256 x 512 pixels: the cell found at the start",
       {256, 128, 65535, 65535},
       TerminalGraphics::kSixel},
      {"2000 x 1000 cells of 10 x 20 pixels", {2000, 1000, 20000, 20000}, TerminalGraphics::kText},
      {"5120 x 2880 pixels", {512, 144, 5120, 2880}, TerminalGraphics::kSixel},
      {"5120 x 2900 pixels", {512, 145, 5120, 2900}, TerminalGraphics::kText},
      {"back to 1200 x 900", {120, 45, 1200, 900}, TerminalGraphics::kSixel},
  };
  testing::FakeHost system;
  system.terminal = true;
  system.timed_input = true;
  system.cells = {120, 45, 1200, 900};
  system.variables["TERM"] = "xterm";
  system.arrivals.push_back({0, "\x1b[?63;4c"});
  HostOverride use(system);
  RealClock clock;
  TerminalScreen screen(0, 1, clock);
  ASSERT_TRUE(testing::succeeded(screen.open()));
  Page page{};
  page[100 * kColumns + 7] = 9;
  KeyBuffer keys;
  for (const Case& c : cases) {
    system.cells = c.cells;
    system.written.clear();
    note_terminal_signal(TerminalSignal::kResize);
    screen.handle_events(0, keys);
    screen.show(page);
    EXPECT_EQ(screen.graphics(), c.drawn) << c.what;
    EXPECT_NE(system.written.find(c.drawn == TerminalGraphics::kText ? "\xe2" : "\x1bP"),
              std::string::npos)
        << c.what;
  }
}

// Text scaled to fit is 4:3 by the cell the terminal's window reports: 100 x 30
// cells of 6 x 13 pixels show 87 x 30 cells of braille from column 7 on, where
// cells of 1 x 2 would take 80 from column 11.
TEST(TerminalScreen, ScaledTextIsFourToThreeByTheReportedCell) {
  struct Case {
    const char* what;
    TerminalCells cells;
    const char* last_cell;  // where the page's last pixel is drawn
  };
  const Case cases[] = {
      {"cells of 6 x 13", {100, 30, 600, 390}, "\x1b[30;93H"},
      {"no pixels reported: cells of 1 x 2", {100, 30, 0, 0}, "\x1b[30;90H"},
  };
  for (const Case& c : cases) {
    testing::FakeHost system;
    system.terminal = true;
    system.timed_input = true;
    system.cells = c.cells;
    system.variables["TERM"] = "xterm";
    HostOverride use(system);
    RealClock clock;
    TerminalScreen screen(0, 1, clock, GraphicsChoice::kText);
    ASSERT_TRUE(testing::succeeded(screen.open()));
    Page page{};
    page[(kRows - 1) * kColumns + kColumns - 1] = 9;
    screen.show(page);
    EXPECT_NE(system.written.find(c.last_cell), std::string::npos) << c.what;
  }
}

TEST(TerminalScreen, ColourModeFollowsColorterm) {
  EXPECT_EQ(colour_mode_of("truecolor"), ColourMode::kTrueColour);
  EXPECT_EQ(colour_mode_of("24bit"), ColourMode::kTrueColour);
  EXPECT_EQ(colour_mode_of(nullptr), ColourMode::kAnsi16);
  EXPECT_EQ(colour_mode_of(""), ColourMode::kAnsi16);
  // A value that names colours but is neither of the two known ones still gives the 16 colours.
  EXPECT_EQ(colour_mode_of("256color"), ColourMode::kAnsi16);
}

// A picture of its own for each letter: a block of the letter's colour at its place.
Page lettered(char letter) {
  Page page{};
  const int n = letter - 'A' + 1;
  for (int y = 20; y < 60; ++y) {
    for (int x = 16 * n; x < 16 * n + 12; ++x) page[y * kColumns + x] = static_cast<uint8_t>(n);
  }
  return page;
}

// The terminal screen on a scripted terminal of 80 x 24 cells that shows text.
struct LaggingTerminal {
  explicit LaggingTerminal(int in_fd = -1) : screen(in_fd, 1, clock, GraphicsChoice::kText) {
    fake.terminal = true;
    fake.variables["TERM"] = "xterm";
    clear_end_request();
    EXPECT_TRUE(testing::succeeded(screen.open()));
    fake.written.clear();
  }
  ~LaggingTerminal() {
    screen.close();
    clear_end_request();
  }
  // The bytes a terminal that takes every picture gets for `pictures`, in order; a
  // '*' before a letter: drawn whole, as after a resize.
  static std::string encoded(std::string_view pictures) {
    TerminalEncoder encoder;
    const auto reset = [&] {
      encoder.reset({80, 24}, ColourMode::kAnsi16, terminal_glyphs("UTF-8", "xterm"));
    };
    reset();
    std::string bytes;
    for (const char c : pictures) {
      if (c == '*') {
        reset();
      } else {
        encoder.encode(lettered(c), bytes);
      }
    }
    return bytes;
  }
  testing::FakeHost fake;
  HostOverride in_place{fake};
  VirtualClock clock;
  TerminalScreen screen;
};

// A terminal that cannot take every picture is given, when it has room, the latest
// one, or the one before it where the latest is what it was given last; every
// picture it gets is whole, its bytes in order and never mixed with another's.
TEST(TerminalScreen, ALaggingTerminalGetsTheLatestPictureWhole) {
  constexpr long kAll = -1;
  constexpr long kNone = 0;
  struct Step {
    char shown;  // the picture shown at this refresh; 0: none, a poll only
    long room;   // what the terminal takes, in bytes, from here to the next step
    bool resize = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    const char* given;  // the pictures the terminal gets, in order; '*': whole
  };
  const Case cases[] = {
      {"a terminal that keeps up gets every picture",
       {{'A', kAll}, {'B', kAll}, {'C', kAll}},
       "ABC"},
      {"full while two pictures come: the latest once there is room",
       {{'A', kAll}, {'B', kNone}, {'C', kNone}, {'D', kAll}},
       "AD"},
      {"room at a poll between the refreshes: the latest then",
       {{'A', kAll}, {'B', kNone}, {'C', kNone}, {0, kAll}, {'D', kAll}},
       "ACD"},
      {"a picture taken in pieces is finished before the next",
       {{'A', 9}, {0, 5}, {'B', 3}, {'C', kNone}, {'D', kAll}},
       "AD"},
      {"part of a picture, then the terminal is full: it waits whole",
       {{'A', kAll}, {'B', 4}, {'C', kNone}, {'D', kNone}, {'E', kAll}},
       "ABE"},
      {"the latest is what it shows: the one before it, then the latest",
       {{'A', kAll}, {'B', kNone}, {'A', kAll}},
       "ABA"},
      {"a cycle of pages one behind still moves",
       {{'A', kAll},
        {'B', kNone},
        {'C', kNone},
        {'A', kAll},
        {'B', kNone},
        {'C', kNone},
        {'A', kAll}},
       "ACACA"},
      {"the same picture again: nothing more", {{'A', kAll}, {'A', kNone}, {'A', kAll}}, "A"},
      {"the one before is the same too: nothing more",
       {{'A', kAll}, {'A', kNone}, {'A', kNone}, {0, kAll}},
       "A"},
      {"a resize while a picture is on its way: finished, then the latest whole",
       {{'A', kAll}, {'B', 6}, {'C', kNone, true}, {0, kAll}},
       "AB*C"},
      {"a resize with nothing new: the picture drawn whole again",
       {{'A', kAll}, {0, kAll, true}},
       "A*A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LaggingTerminal terminal;
    KeyBuffer keys;
    for (const Step& step : c.steps) {
      terminal.fake.room = step.room;
      if (step.resize) note_terminal_signal(TerminalSignal::kResize);
      if (step.shown != 0) terminal.screen.show(lettered(step.shown));
      terminal.screen.handle_events(0, keys);
    }
    EXPECT_EQ(terminal.fake.written, LaggingTerminal::encoded(c.given));
    EXPECT_EQ(terminal.fake.now, 0) << "the show waited for its terminal";
  }
}

// A terminal that takes nothing holds neither the keys nor the end: a key typed
// meanwhile acts at the poll it lands on, and the picture on its way and the
// closing sequences get a bounded attempt.
TEST(TerminalScreen, ATerminalThatTakesNothingHoldsNeitherKeysNorTheEnd) {
  struct Case {
    const char* typed;
    std::size_t keys;  // how many keys the poll queues
    bool end;          // whether the end is asked for
  };
  const Case cases[] = {
      {"\r", 1, false},      // Enter
      {"\x1c", 0, true},     // the terminal's quit character (Ctrl+\)
      {"\x1b[D", 1, false},  // a left arrow
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    LaggingTerminal terminal(0);
    terminal.fake.room = 4;  // a few bytes of the first picture, then full
    terminal.screen.show(lettered('A'));
    EXPECT_EQ(terminal.fake.written, LaggingTerminal::encoded("A").substr(0, 4));
    terminal.screen.show(lettered('B'));
    terminal.fake.input = c.typed;
    KeyBuffer keys;
    terminal.screen.handle_events(1'000'000'000, keys);
    EXPECT_EQ(keys.size(), c.keys);
    EXPECT_EQ(end_requested(), c.end);
    EXPECT_EQ(terminal.fake.now, 0) << "the keys waited for the terminal";
    request_end();
    terminal.screen.close();
    EXPECT_EQ(terminal.fake.now, kClosingPatienceNs) << "the close's wait for the terminal";
    // Nothing more of the picture got out, and nothing of another.
    EXPECT_EQ(terminal.fake.written.substr(0, 4), LaggingTerminal::encoded("A").substr(0, 4));
    EXPECT_EQ(terminal.fake.written.find(LaggingTerminal::encoded("A").substr(4, 8)),
              std::string::npos);
  }
}

}  // namespace
}  // namespace zeda
