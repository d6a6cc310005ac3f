// SPDX-License-Identifier: MIT
#include "screens/window/display_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zeda {
namespace {

// The table is in milliseconds and StuckCall counts nanoseconds; 800 * kMs is the same span as
// DisplayWatch::kGraceNs.
constexpr std::int64_t kMs = 1'000'000;

TEST(StuckCall, OnlyOneCallUnderWayForTheWholeGraceIsStuck) {
  struct Look {
    std::int64_t at_ms;
    int calls;
    std::uint64_t entered;
    bool stuck;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  // In the fourth case the look at 700 finds no call and clears the start time. The count
  // therefore restarts at 800 although `entered` is still 5: 1599 is 799 ms in, and 1600 reaches
  // the grace.
  const Case cases[] = {
      {"one call that never returns",
       {{0, 1, 5, false}, {100, 1, 5, false}, {799, 1, 5, false}, {800, 1, 5, true}}},
      {"calls that come and go, one under way at each look",
       {{0, 1, 5, false}, {400, 1, 9, false}, {900, 1, 14, false}, {1300, 1, 20, false}}},
      {"a call that returned, and one begun later that stays",
       {{0, 1, 5, false}, {500, 1, 6, false}, {1299, 1, 6, false}, {1300, 1, 6, true}}},
      {"no call under way in between: the grace begins again",
       {{0, 1, 5, false},
        {700, 0, 5, false},
        {800, 1, 5, false},
        {1599, 1, 5, false},
        {1600, 1, 5, true}}},
      {"never in a call", {{0, 0, 0, false}, {5000, 0, 0, false}}},
  };
  for (const Case& c : cases) {
    // Each case needs a fresh object, since every look depends on what the earlier ones left
    // behind.
    StuckCall stuck(800 * kMs);
    for (const Look& look : c.looks) {
      EXPECT_EQ(stuck.look(look.at_ms * kMs, look.calls, look.entered), look.stuck)
          << c.what << " at " << look.at_ms << " ms";
    }
  }
}

}  // namespace
}  // namespace zeda
