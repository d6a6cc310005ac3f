// SPDX-License-Identifier: MIT
#include "pc/presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/blank_screen.h"
#include "testing/result_support.h"

namespace zeda {
namespace {

using testing::BlankScreen;

class ShownTimes final : public PictureSink {
 public:
  void picture(const Page&, std::int64_t shown_ns) override { times.push_back(shown_ns); }
  std::vector<std::int64_t> times;
};

// Pictures come on the refreshes of a 70 Hz grid that starts with the first one:
// after a wait longer than a refresh, the next picture waits for the next refresh,
// not a refresh counted from the picture before.
TEST(Presenter, ShowsEachPictureOnTheNextRefreshOfTheGrid) {
  constexpr std::int64_t R = Presenter::kRefreshNs;
  static_assert(R == 14'285'715);
  BlankScreen screen;
  VirtualClock clock;
  clock.sleep_until(1'000);  // the grid starts where the first picture is
  Presenter presenter(screen, clock);
  ShownTimes shown;
  presenter.add_sink(&shown);
  const Page page{};
  struct Step {
    std::int64_t wait_ns;  // passed before the picture is asked for
    std::int64_t shown_ns;
  };
  const Step steps[] = {
      {0, 1'000},                       // the first picture at once
      {0, 1'000 + R},                   // the next refresh
      {5'000'000, 1'000 + 2 * R},       // a short wait: still the next refresh
      {18'400'000, 1'000 + 4 * R},      // longer than a refresh: the one after it
      {R, 1'000 + 5 * R},               // exactly a refresh: that very refresh
      {3 * R + 1, 1'000 + 9 * R},       // just past a refresh: the next one
      {1'000'000'000, 1'000 + 79 * R},  // a second later: 70 refreshes on
  };
  for (const Step& step : steps) {
    presenter.wait_until(time_after(clock.now_ns(), step.wait_ns));
    presenter.show(page);
  }
  ASSERT_EQ(shown.times.size(), std::size(steps));
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    EXPECT_EQ(shown.times[i], steps[i].shown_ns) << "picture " << i;
  }
  EXPECT_EQ(presenter.pictures_shown(), static_cast<std::int64_t>(std::size(steps)));
}

// The machine's time as a real clock passes it: in slices of 1 ms, the events
// looked at after each, and a screen's wait for events passing the time it waits.
class SlicedClock final : public Clock {
 public:
  std::int64_t now_ns() override { return now_; }
  void wait_until(std::int64_t deadline_ns, EventWait& events) override {
    while (now_ < deadline_ns) {
      now_ = std::min(deadline_ns, now_ + 1'000'000);
      events.wait_for_events(0);
    }
    events.wait_for_events(0);
  }
  void sleep_until(std::int64_t deadline_ns) override { now_ = std::max(now_, deadline_ns); }

 private:
  std::int64_t now_ = 0;
};

// A window whose user presses Pause at `pause_at_ns` on the machine's clock and
// again at `resume_at_ns`.
class PausingScreen final : public Screen {
 public:
  PausingScreen(Clock& machine, std::int64_t pause_at_ns, std::int64_t resume_at_ns)
      : machine_(machine), pause_at_ns_(pause_at_ns), resume_at_ns_(resume_at_ns) {}
  Result<void> open() override { return {}; }
  void show(const Page&) override { shown_at.push_back(machine_.now_ns()); }
  void handle_events(std::int64_t timeout_ns, KeyBuffer&) override {
    if (presenter == nullptr) return;
    if (!presenter->paused() && !paused_once_ && machine_.now_ns() >= pause_at_ns_) {
      presenter->set_paused(true);
      paused_once_ = true;
    }
    if (presenter->paused() && machine_.now_ns() >= resume_at_ns_) presenter->set_paused(false);
    // Waiting for an event that does not come passes the time.
    machine_.sleep_for(std::min<std::int64_t>(timeout_ns, 1'000'000));
  }
  void close() override {}

  Presenter* presenter = nullptr;
  std::vector<std::int64_t> shown_at;  // on the machine's clock

 private:
  Clock& machine_;
  std::int64_t pause_at_ns_;
  std::int64_t resume_at_ns_;
  bool paused_once_ = false;
};

// Paused, the show's time stands still: a wait begun before goes on where it
// stopped, the refresh grid keeps its phase, and the pictures the recording gets
// carry the show's time, in which the pause never happened.
TEST(Presenter, APauseStopsTheShowsTimeAndEveryWaitGoesOnWhereItStopped) {
  constexpr std::int64_t R = Presenter::kRefreshNs;
  constexpr std::int64_t kMs = 1'000'000;
  constexpr std::int64_t kPauseNs = 1'000 * kMs;
  SlicedClock machine;
  PausingScreen screen(machine, 20 * kMs, 20 * kMs + kPauseNs);
  Presenter presenter(screen, machine);
  screen.presenter = &presenter;
  ShownTimes shown;
  presenter.add_sink(&shown);
  ASSERT_TRUE(testing::succeeded(presenter.open()));
  const Page page{};
  presenter.show(page);  // the grid starts at 0
  // A 30 ms wait (a busy wait of 300 passes), paused 20 ms in, for a second.
  presenter.wait_until(30 * kMs);
  EXPECT_EQ(presenter.clock().now_ns(), 30 * kMs);
  EXPECT_EQ(machine.now_ns(), 30 * kMs + kPauseNs);
  EXPECT_FALSE(presenter.paused());
  presenter.show(page);  // the refresh after 30 ms: the third
  presenter.show(page);
  ASSERT_EQ(shown.times.size(), 3u);
  EXPECT_EQ(shown.times[0], 0);
  EXPECT_EQ(shown.times[1], 3 * R);
  EXPECT_EQ(shown.times[2], 4 * R);
  ASSERT_EQ(screen.shown_at.size(), 3u);
  EXPECT_EQ(screen.shown_at[1], 3 * R + kPauseNs);
  EXPECT_EQ(screen.shown_at[2], 4 * R + kPauseNs);
}

TEST(PausableClock, StandsStillWhilePausedAndPausingTwiceChangesNothing) {
  VirtualClock machine;
  PausableClock clock(machine);
  machine.sleep_until(5'000);
  EXPECT_EQ(clock.now_ns(), 5'000);
  clock.set_paused(true);
  clock.set_paused(true);
  machine.sleep_until(9'000);
  EXPECT_EQ(clock.now_ns(), 5'000);
  clock.set_paused(false);
  clock.set_paused(false);
  EXPECT_EQ(clock.now_ns(), 5'000);
  machine.sleep_until(9'500);
  EXPECT_EQ(clock.now_ns(), 5'500);
  // A second pause adds to the first.
  clock.set_paused(true);
  machine.sleep_until(20'000);
  clock.set_paused(false);
  machine.sleep_until(20'100);
  EXPECT_EQ(clock.now_ns(), 5'600);
  // Sleeping on the show's time sleeps as long on the machine's.
  clock.sleep_until(6'600);
  EXPECT_EQ(machine.now_ns(), 21'100);
}

TEST(Presenter, ShowsAtMostSeventyPicturesASecond) {
  BlankScreen screen;
  VirtualClock clock;
  Presenter presenter(screen, clock);
  const Page page{};
  for (int i = 0; i < 71; ++i) presenter.show(page);
  EXPECT_GE(clock.now_ns(), 1'000'000'000);
  EXPECT_LT(clock.now_ns(), 1'000'000'000 + Presenter::kRefreshNs);
}

}  // namespace
}  // namespace zeda
