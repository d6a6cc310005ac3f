#include "pc/presenter.h"

#include <gtest/gtest.h>

#include <vector>

namespace zeda {
namespace {

class NoScreen final : public Screen {
 public:
  bool open(std::string&) override { return true; }
  void show(const Page&) override {}
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override {}
};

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
  NoScreen screen;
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

TEST(Presenter, ShowsAtMostSeventyPicturesASecond) {
  NoScreen screen;
  VirtualClock clock;
  Presenter presenter(screen, clock);
  const Page page{};
  for (int i = 0; i < 71; ++i) presenter.show(page);
  EXPECT_GE(clock.now_ns(), 1'000'000'000);
  EXPECT_LT(clock.now_ns(), 1'000'000'000 + Presenter::kRefreshNs);
}

}  // namespace
}  // namespace zeda
