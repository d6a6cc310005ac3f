// SPDX-License-Identifier: MIT
#include "app/screensaver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/program_end.h"
#include "testing/result_support.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

// Keeps every picture with the time it was shown, and asks for the end once it has
// shown `end_after` pictures (0: never).
class TimedScreen final : public Screen {
 public:
  explicit TimedScreen(Clock& clock) : clock_(clock) {}
  Result<void> open() override {
    ++opened;
    return {};
  }
  void show(const Page& page) override {
    pictures.push_back(page);
    times.push_back(clock_.now_ns());
    if (end_after != 0 && pictures.size() == end_after) request_end();
  }
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override { ++closed; }

  std::vector<Page> pictures;
  std::vector<std::int64_t> times;
  std::size_t end_after = 0;
  int opened = 0;
  int closed = 0;

 private:
  Clock& clock_;
};

struct Saver {
  explicit Saver(std::int64_t playback_ns, int shows, std::size_t end_after = 0) {
    screen.end_after = end_after;
    end = run_screensaver(screen, clock, {}, 8, playback_ns, err, shows);
    clear_end_request();
  }
  std::int64_t duration() const { return screen.times.back() - screen.times.front(); }

  VirtualClock clock;
  TimedScreen screen{clock};
  testing::StringTextOut err;
  ShowEnd end = ShowEnd::kFatalReport;
};

TEST(ScreensaverKeys, NoKeyWhileDrawingThenEscOncePlaybackHasRunItsTime) {
  VirtualClock clock;
  ScreensaverKeys keys(clock, 2 * kSecond);
  clock.sleep_for(600 * kSecond);  // however long the drawing takes
  EXPECT_EQ(keys.poll(), KeyString());
  keys.on_busy_wait(23);  // the playback's first wait
  clock.sleep_for(2 * kSecond - 1);
  keys.on_busy_wait(23);  // later waits do not move the end
  EXPECT_EQ(keys.poll(), KeyString());
  clock.sleep_for(1);
  EXPECT_EQ(keys.poll(), KeyString("\x1b"));
  // Esc may land where playback reads only Enter: it is given again until taken.
  EXPECT_EQ(keys.poll(), KeyString("\x1b"));
  EXPECT_FALSE(keys.wait_for_any_key());
}

// Every show draws again from empty pages and its first frame: the second show's
// pictures are the first's, picture for picture, on the same 70 Hz grid.
TEST(Screensaver, EachShowIsTheWholeShowAgain) {
  Saver saver(2 * kSecond, 2);
  EXPECT_EQ(saver.end, ShowEnd::kOrderly);
  // One window for all the shows, given back after the last.
  EXPECT_EQ(saver.screen.opened, 1);
  EXPECT_EQ(saver.screen.closed, 1);
  const std::vector<Page>& pictures = saver.screen.pictures;
  ASSERT_EQ(pictures.size() % 2, 0u);
  const std::size_t half = pictures.size() / 2;
  ASSERT_GT(half, 3000u);  // the whole drawing and two seconds of playback
  const std::vector<std::int64_t>& times = saver.screen.times;
  for (std::size_t i = 0; i < half; ++i) {
    ASSERT_TRUE(pictures[i] == pictures[half + i]) << "picture " << i;
    ASSERT_EQ(times[i] - times[0], times[half + i] - times[half]) << "picture " << i;
  }
  EXPECT_EQ(saver.err.text(), "");
}

// The playback runs for the time asked: two seconds more of it make the show two
// seconds longer, to within one picture of the playback.
TEST(Screensaver, PlaybackRunsForItsTime) {
  const Saver short_one(2 * kSecond, 1);
  const Saver long_one(4 * kSecond, 1);
  const std::int64_t longer = long_one.duration() - short_one.duration();
  EXPECT_GE(longer, 2 * kSecond - 20'000'000);
  EXPECT_LE(longer, 2 * kSecond + 20'000'000);
}

// Without a count the shows go on until the end is asked for (SIGTERM, the window
// gone), which ends the show then running, in order.
TEST(Screensaver, RunsUntilTheEndIsAsked) {
  const Saver once(kSecond, 1);
  const std::size_t one_show = once.screen.pictures.size();
  const Saver endless(kSecond, 0, 2 * one_show + 100);
  EXPECT_EQ(endless.end, ShowEnd::kOrderly);
  EXPECT_EQ(endless.screen.opened, 1);
  EXPECT_EQ(endless.screen.closed, 1);
  // The third show was running; it ended at once.
  EXPECT_GT(endless.screen.pictures.size(), 2 * one_show);
  EXPECT_LE(endless.screen.pictures.size(), 2 * one_show + 101);
}

TEST(Screensaver, WindowFromTheOptionOrTheScreensaversVariable) {
  struct Case {
    std::optional<unsigned long> option;
    const char* variable;
    std::optional<unsigned long> window;
    std::string error;
  };
  const std::vector<Case> cases = {
      {0x1a00003ul, "0x2200004", 0x1a00003ul, ""},  // the option wins
      {std::nullopt, nullptr, 0ul, ""},             // the root window
      {std::nullopt, "", 0ul, ""},
      {std::nullopt, "0x2200004", 0x2200004ul, ""},
      {std::nullopt, "35651588", 35651588ul, ""},
      {std::nullopt, "window\n", std::nullopt,
       "XSCREENSAVER_WINDOW names no X window: 'window\\x0A'"},
  };
  for (const Case& c : cases) {
    Options options;
    options.window_id = c.option;
    options.root = !c.option;
    std::string error;
    EXPECT_EQ(testing::split(screensaver_window(options, c.variable), error), c.window)
        << (c.variable ? c.variable : "(unset)");
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace zeda
