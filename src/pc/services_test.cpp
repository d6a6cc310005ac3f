// SPDX-License-Identifier: MIT
#include "pc/services.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "host/program_end.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::Rig;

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
  Rig console(8, StartupRecord{true, true});
  console.services.clear_screen();
  EXPECT_EQ(console.out.text(), "\x1b[H\x1b[2J");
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

TEST(Services, FinishClosesTheScreenAndClearsAConsoleOnce) {
  Rig rig(8, StartupRecord{true, true});
  rig.services.set_screen(7, 1, 0);
  rig.services.finish();
  rig.services.finish();
  EXPECT_TRUE(rig.screen.closed);
  EXPECT_EQ(rig.out.text(), "\x1b[H\x1b[2J");
}

// A terminal that started a window is not the show's text screen: it gets the
// program's own text and no clearing, at the start or at the end.
TEST(Services, ATerminalThatIsNotTheScreenIsNeverCleared) {
  struct Case {
    bool stdout_console;
    bool terminal_is_screen;
    const char* written;  // by "1", the clearing before the graphics mode, and the end
  };
  const Case cases[] = {
      {true, true, "1\n\x1b[H\x1b[2J\x1b[H\x1b[2J"},
      {true, false, "1\n"},
      {false, true, "1\r\n"},
      {false, false, "1\r\n"},
  };
  for (const Case& c : cases) {
    StartupRecord record{true, c.stdout_console};
    record.terminal_is_screen = c.terminal_is_screen;
    Rig rig(8, record);
    rig.services.print_text("1");
    rig.services.clear_screen();
    rig.services.set_screen(7, 1, 0);
    rig.services.finish();
    EXPECT_EQ(rig.out.text(), c.written) << c.stdout_console << c.terminal_is_screen;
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

}  // namespace
}  // namespace zeda
