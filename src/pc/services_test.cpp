// SPDX-License-Identifier: MIT
#include "pc/services.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "host/program_end.h"
#include "host/terminal_modes.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;
using testing::StringTextOut;

const std::regex kReport(
    "\r\nIllegal function call in module ZEDA     at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(Services, PrintTextEndsTheLineWithCrLfWhenRedirected) {
  Rig rig;
  rig.services.print_text("1");
  EXPECT_EQ(rig.out.text(), "1\r\n");
}

TEST(Services, ClearScreenInTextModeTouchesRedirectedOutputNot) {
  Rig rig;
  rig.services.clear_screen();
  EXPECT_EQ(rig.out.text(), "");
  // A terminal's text screen is its alternate screen, entered by the first clear.
  Rig console(8, StartupRecord{true, true});
  console.services.clear_screen();
  console.services.clear_screen();
  EXPECT_EQ(console.out.text(), "\x1b[?1049h\x1b[H\x1b[2J\x1b[H\x1b[2J");
  EXPECT_TRUE(on_alternate_screen());
}

TEST(Services, ARefusedRequestWritesTheReportAndEndsInOrder) {
  Rig rig(4);
  rig.services.set_screen(7, 1, 0);
  EXPECT_THROW(rig.services.set_screen(7, 4, 0), ProgramEnd);
  EXPECT_TRUE(std::regex_match(rig.out.text(), kReport)) << rig.out.text();
  EXPECT_EQ(rig.keys.key_waits, 0);  // redirected: no key wait
  EXPECT_EQ(rig.display.active_page(), 1);
  // The report is drawn over the visible picture.
  const Page& shown = rig.screen.shown.back();
  EXPECT_NE(std::count(shown.begin(), shown.end(), 15), 0);
}

TEST(Services, TheReportAsksForAKeyOnlyWhenBothEndsAreTheConsole) {
  Rig rig(8, StartupRecord{true, true});
  rig.services.set_screen(7, 1, 0);
  EXPECT_THROW(rig.services.copy_page(9, 0), ProgramEnd);
  const std::string& text = rig.out.text();
  const std::string tail = "\r\nHit any key to return to system\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_TRUE(std::regex_match(text.substr(0, text.size() - tail.size()), kReport));
  EXPECT_EQ(rig.keys.key_waits, 1);
  for (const StartupRecord half : {StartupRecord{true, false}, StartupRecord{false, true}}) {
    Rig other(8, half);
    EXPECT_THROW(other.services.set_screen(7, 9, 0), ProgramEnd);
    EXPECT_EQ(other.keys.key_waits, 0);
  }
}

TEST(Services, NoScreenGivesTheReportInTextModeAndTheReason) {
  Rig rig;
  rig.screen.can_open = false;
  EXPECT_THROW(rig.services.set_screen(7, 1, 0), ProgramEnd);
  EXPECT_TRUE(std::regex_match(rig.out.text(), kReport));
  EXPECT_EQ(rig.err.text(), "zeda: no screen in this test\n");
  EXPECT_TRUE(rig.screen.shown.empty());
}

TEST(Services, TheReportNamesTheLocationOfTheFailingCall) {
  Rig rig;
  const auto where = Where::current();
  EXPECT_THROW(rig.services.fatal_error(kOverflow, where), ProgramEnd);
  EXPECT_NE(rig.out.text().find("Overflow in module ZEDA     at address " +
                                CallSite::of(where).text() + "\r\n"),
            std::string::npos);
  EXPECT_EQ(CallSite::of(where).offset, where.line());
}

TEST(Services, ReadKeyEndsTheProgramAtTheEndOfTheInput) {
  Rig rig;
  rig.keys.keys = {KeyString("a")};
  EXPECT_EQ(rig.services.read_key(), "a");
  EXPECT_THROW(rig.services.read_key(), ProgramEnd);
}

TEST(Services, AnEndRequestEndsTheNextWait) {
  Rig rig;
  rig.services.set_screen(7, 1, 0);
  request_end();
  EXPECT_THROW(rig.services.busy_wait(23), ProgramEnd);
  clear_end_request();
}

// frame_delay can be doubled until a wait lasts longer than a virtual clock can
// count in a few steps; time then stops at the latest instant instead of wrapping
// round into the past, and pictures still follow one another.
TEST(Services, VeryLongWaitsHoldTheVirtualClockAtItsLatestTime) {
  Rig rig;
  constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
  std::int64_t before = rig.clock.now_ns();
  for (int i = 0; i < 8; ++i) {
    rig.services.busy_wait(1e30);
    EXPECT_GT(rig.clock.now_ns(), before == kLatest ? kLatest - 1 : before) << "wait " << i;
    before = rig.clock.now_ns();
  }
  EXPECT_EQ(rig.clock.now_ns(), kLatest);
  Page page{};
  rig.presenter.show(page);
  rig.presenter.show(page);
  EXPECT_EQ(rig.presenter.pictures_shown(), 2);
  EXPECT_EQ(rig.clock.now_ns(), kLatest);
}

// The user's own screen is never cleared: the end leaves the text screen, once.
TEST(Services, FinishClosesTheScreenAndLeavesTheTextScreenOnce) {
  Rig rig(8, StartupRecord{true, true});
  rig.services.clear_screen();
  rig.services.set_screen(7, 1, 0);
  rig.services.finish();
  rig.services.finish();
  EXPECT_TRUE(rig.screen.closed);
  EXPECT_EQ(rig.out.text(), "\x1b[?1049h\x1b[H\x1b[2J\x1b[?1049l");
  EXPECT_FALSE(on_alternate_screen());
  // Without a clear the text screen was never entered, and nothing is left.
  Rig unclear(8, StartupRecord{true, true});
  unclear.services.set_screen(7, 1, 0);
  unclear.services.finish();
  EXPECT_EQ(unclear.out.text(), "");
}

// The fatal report is shown on the text screen or over the picture, then written
// again on the user's own screen, where it stays; a redirected output gets it once.
TEST(Services, TheReportStaysOnTheUsersScreen) {
  struct Case {
    const char* name;
    StartupRecord record;
    bool screen_left_first;  // a terminal screen that took the text screen over left it
    const char* before_end;  // what is written before the report, after "1"
    bool waits;
    const char* leaving;  // between the report shown and the report kept
  };
  const Case cases[] = {
      {"terminal", {true, true}, false, "\x1b[?1049h\x1b[H\x1b[2J", true, "\x1b[?1049l"},
      {"taken over", {true, true}, true, "\x1b[?1049h\x1b[H\x1b[2J", true, ""},
      {"keys redirected", {false, true}, false, "\x1b[?1049h\x1b[H\x1b[2J", false, "\x1b[?1049l"},
      {"output redirected", {true, false}, false, "", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(8, c.record);
    rig.services.print_text("1");
    rig.services.clear_screen();
    rig.services.set_screen(7, 1, 0);
    const std::size_t start = rig.out.text().size();
    EXPECT_THROW(rig.services.copy_page(9, 0), ProgramEnd);
    const std::string shown = rig.out.text().substr(start);
    if (c.screen_left_first) set_on_alternate_screen(false);
    rig.services.finish();
    const std::string& text = rig.out.text();
    const std::string one = c.record.stdout_console ? "1\n" : "1\r\n";
    EXPECT_EQ(text.substr(0, start), one + c.before_end);
    const std::string wait = c.waits ? "\r\nHit any key to return to system\r\n" : "";
    ASSERT_GE(shown.size(), wait.size());
    const std::string line = shown.substr(0, shown.size() - wait.size());
    EXPECT_TRUE(std::regex_match(line, kReport)) << line;
    const std::string kept = c.leaving ? std::string(c.leaving) + line : "";
    EXPECT_EQ(text.substr(start), line + wait + kept);
    EXPECT_FALSE(on_alternate_screen());
  }
}

// A run that never reached finish (an unexpected exception) still gives the user's
// screen back.
TEST(Services, TheTextScreenIsLeftWhenTheServicesGo) {
  Rig rig;
  StringTextOut out;
  {
    Services services(StartupRecord{true, true}, rig.display, rig.presenter, rig.keys, out,
                      rig.err);
    services.clear_screen();
    EXPECT_TRUE(on_alternate_screen());
  }
  EXPECT_EQ(out.text(), "\x1b[?1049h\x1b[H\x1b[2J\x1b[?1049l");
  EXPECT_FALSE(on_alternate_screen());
}

// A terminal that started a window is not the show's text screen: it gets the
// program's own text and no clearing, at the start or at the end.
TEST(Services, ATerminalThatIsNotTheScreenIsNeverCleared) {
  struct Case {
    bool stdout_console;
    bool terminal_is_screen;
    bool text_screen_alternate;
    const char* written;  // by "1", the clearing before the graphics mode, and the end
  };
  const Case cases[] = {
      {true, true, true, "1\n\x1b[?1049h\x1b[H\x1b[2J\x1b[?1049l"},
      // The page's canvas: its own text screen, cleared at the start and the end.
      {true, true, false, "1\n\x1b[H\x1b[2J\x1b[H\x1b[2J"},
      {true, false, true, "1\n"},
      {false, true, true, "1\r\n"},
      {false, false, true, "1\r\n"},
  };
  for (const Case& c : cases) {
    StartupRecord record{true, c.stdout_console};
    record.terminal_is_screen = c.terminal_is_screen;
    record.text_screen_alternate = c.text_screen_alternate;
    Rig rig(8, record);
    rig.services.print_text("1");
    rig.services.clear_screen();
    rig.services.set_screen(7, 1, 0);
    rig.services.finish();
    EXPECT_EQ(rig.out.text(), c.written)
        << c.stdout_console << c.terminal_is_screen << c.text_screen_alternate;
    EXPECT_FALSE(on_alternate_screen());
  }
}

// The drawing's frames are the page switches after the one that set the mode; the
// first busy wait is the start of playback, after which nothing more is counted.
TEST(Services, CountsTheDrawingsFramesUntilPlayback) {
  Rig rig;
  rig.services.set_screen(7, 1, 0);
  EXPECT_EQ(rig.services.frames_drawn(), 0);
  for (int frame = 0; frame < 5; ++frame) rig.services.set_screen(7, frame % 6 + 1, 0);
  EXPECT_EQ(rig.services.frames_drawn(), 5);
  EXPECT_FALSE(rig.services.in_playback());
  rig.services.busy_wait(23);
  EXPECT_TRUE(rig.services.in_playback());
  rig.services.set_screen(7, 2, 0);
  EXPECT_EQ(rig.services.frames_drawn(), 5);
}

// Writes each service call it sees, with its own name, into one shared log.
class NamedTrace final : public ServiceTrace {
 public:
  NamedTrace(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  void on_set_screen(long active, long visible) override {
    said("screen " + std::to_string(active) + " " + std::to_string(visible));
  }
  void on_copy_page(long source, long destination) override {
    said("copy " + std::to_string(source) + " " + std::to_string(destination));
  }
  void on_plot_point(Single x, Single y, long colour) override {
    said("plot " + std::to_string(x.value()) + " " + std::to_string(y.value()) + " " +
         std::to_string(colour));
  }
  void on_read_key(const KeyString& key) override { said("key " + key); }
  void on_busy_wait(Extended passes) override {
    said("wait " + std::to_string(static_cast<long>(passes)));
  }

 private:
  void said(const std::string& call) { log_.push_back(name_ + ": " + call); }
  std::string name_;
  std::vector<std::string>& log_;
};

TEST(Services, EveryTraceSeesEveryCallInTheOrderAddedUntilRemoved) {
  Rig rig;
  rig.keys.keys = {KeyString("a"), KeyString("b")};
  std::vector<std::string> log;
  NamedTrace first("first", log);
  NamedTrace second("second", log);
  rig.services.add_trace(&first);
  rig.services.add_trace(&second);
  rig.services.set_screen(7, 1, 0);
  rig.services.plot_point(Single(3), Single(4), 15);
  rig.services.copy_page(1, 2);
  EXPECT_EQ(rig.services.read_key(), "a");
  rig.services.busy_wait(Extended(2));
  rig.services.remove_trace(&first);
  EXPECT_EQ(rig.services.read_key(), "b");
  rig.services.remove_trace(&second);
  rig.services.copy_page(2, 1);
  const std::vector<std::string> expected = {
      "first: screen 1 0",
      "second: screen 1 0",
      "first: plot 3.000000 4.000000 15",
      "second: plot 3.000000 4.000000 15",
      "first: copy 1 2",
      "second: copy 1 2",
      "first: key a",
      "second: key a",
      "first: wait 2",
      "second: wait 2",
      "second: key b",
  };
  EXPECT_EQ(log, expected);
}

}  // namespace
}  // namespace zeda
