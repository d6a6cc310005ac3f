// SPDX-License-Identifier: MIT
#include "host/terminal_modes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "host/abandon.h"
#include "host/program_end.h"
#include "testing/fake_host.h"

namespace zeda {
namespace {

using testing::FakeHost;
using Calls = std::vector<std::string>;

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeaveScreen = "\x1b[?2026l\x1b[r\x1b[0m\x1b[?25h\x1b[?1049l";

// Every way out gives back exactly the settings found, once: the owner's end, the
// finish of an abandoned program and an explicit restore before either.
TEST(TerminalModes, EveryWayOutGivesTheSettingsFoundBackOnce) {
  enum class Way { kOwnerEnds, kAbandoned, kRestoredFirst };
  for (const Way way : {Way::kOwnerEnds, Way::kAbandoned, Way::kRestoredFirst}) {
    SCOPED_TRACE(static_cast<int>(way));
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.terminal = true;
    {
      TerminalModes modes;
      std::string why;
      ASSERT_TRUE(modes.enter(0, 1, {}));
      EXPECT_TRUE(modes.held());
      EXPECT_EQ(modes.quit_character(), 0x1C);
      if (way == Way::kAbandoned) finish_everything_now();
      if (way == Way::kRestoredFirst) modes.restore();
      EXPECT_EQ(modes.held(), way == Way::kOwnerEnds);
    }
    EXPECT_EQ(fake.calls, (Calls{"read settings 0", "raw keys 0", "leave screen 1", "restore 0"}));
    EXPECT_EQ(fake.written, std::string(kEnterScreen) + std::string(kLeaveScreen));
  }
}

// A terminal taken again after a stop, one never taken once the end is on its way
// (a stopped show continued by SIGTERM), one that is no terminal.
TEST(TerminalModes, TakesTheTerminalOnlyWhileTheShowGoesOn) {
  {
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.terminal = true;
    TerminalModes modes;
    std::string why;
    TerminalModes::Wanted keys_only;
    keys_only.alternate_screen = false;
    ASSERT_TRUE(modes.enter(0, 0, keys_only));
    modes.restore();
    modes.reenter();
    request_end_by_signal(SIGTERM);
    modes.restore();
    modes.reenter();
    EXPECT_FALSE(modes.held());
    EXPECT_EQ(fake.calls,
              (Calls{"read settings 0", "raw keys 0", "restore 0", "raw keys 0", "restore 0"}));
    EXPECT_EQ(fake.written, "");
    clear_end_request();
  }
  {
    FakeHost fake;
    const HostOverride in_place(fake);
    TerminalModes modes;
    const Result<void> entered = modes.enter(0, 1, {});
    ASSERT_FALSE(entered);
    EXPECT_EQ(entered.error().code, ENOTTY);
    EXPECT_EQ(entered.error().words, "the terminal's settings cannot be read");
    EXPECT_EQ(modes.quit_character(), -1);
    EXPECT_EQ(fake.calls, (Calls{"read settings 0"}));
  }
}

// A terminal screen opened on the text screen's alternate screen takes it over: it
// enters no second time (that would save the alternate screen's cursor over the
// user's), leaves it as its own, and tells whoever comes after. A stop and
// continue enters it afresh.
TEST(TerminalModes, TakesTheTextScreensAlternateScreenOver) {
  for (const bool text_screen_first : {false, true}) {
    SCOPED_TRACE(text_screen_first);
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.terminal = true;
    set_on_alternate_screen(text_screen_first);
    TerminalModes modes;
    std::string why;
    ASSERT_TRUE(modes.enter(0, 1, {}));
    EXPECT_TRUE(on_alternate_screen());
    modes.restore();
    EXPECT_FALSE(on_alternate_screen());
    modes.reenter();
    EXPECT_TRUE(on_alternate_screen());
    modes.restore();
    const std::string first(text_screen_first ? "\x1b[?25l" : kEnterScreen);
    EXPECT_EQ(fake.written, first + std::string(kLeaveScreen) + std::string(kEnterScreen) +
                                std::string(kLeaveScreen));
    // Keys only: the alternate screen is not its business.
    set_on_alternate_screen(true);
    TerminalModes::Wanted keys_only;
    keys_only.alternate_screen = false;
    TerminalModes keys;
    ASSERT_TRUE(keys.enter(0, 0, keys_only));
    keys.restore();
    EXPECT_TRUE(on_alternate_screen());
    set_on_alternate_screen(false);
  }
}

// The fatal report's wait for a key: signals that cut the read short are waited
// through, an end request stops the wait, and the terminal is given back either way.
TEST(WaitForTerminalKey, WaitsThroughSignalsUntilAKeyOrTheEnd) {
  struct Case {
    const char* name;
    std::deque<FakeHost::Step> reads;
    std::size_t reads_left;
  };
  const Case cases[] = {
      {"a key", {{1}, {1}}, 1},
      {"signals, then a key", {{-EINTR}, {-EINTR}, {1}, {1}}, 1},
      {"a signal that asks for the end", {{-EINTR, SIGTERM}, {1}}, 1},
      {"the terminal gone", {{-EIO}, {1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.terminal = true;
    fake.input = "kk";
    fake.reads = c.reads;
    wait_for_terminal_key(0);
    EXPECT_EQ(fake.reads.size(), c.reads_left);
    EXPECT_EQ(fake.calls, (Calls{"read settings 0", "raw keys 0", "discard input 0", "restore 0"}));
    clear_end_request();
  }
  FakeHost fake;
  const HostOverride in_place(fake);
  wait_for_terminal_key(0);  // no terminal: nothing to wait on
  EXPECT_EQ(fake.calls, (Calls{"read settings 0"}));
}

}  // namespace
}  // namespace zeda
