// SPDX-License-Identifier: MIT
#include "logic/figures/phase.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "testing/show_support.h"

namespace zeda {
namespace {

// Runs ripple_phase on a fresh Shared, once over a table of bands worked out beforehand and once
// over inputs that must throw std::logic_error.
struct PhaseCase {
  float target, start;
  int passes;
  float lower, upper, angle;
};

TEST(RipplePhase, PlacesTheTargetInItsBand) {
  // For 187.5 the band is 75 to 300, so the offset 112.5 is half the width 225 and the angle is
  // half of pi_value. For 500 the single pass gives an offset of -200, hence the negative angle.
  const PhaseCase cases[] = {
      {1, 300, 5, 0.29296875f, 1.171875f, 0.61434937f},
      {300, 300, 1, 75, 300, 0},
      {75, 300, 1, 75, 300, 3.1415594f},  // a term of the series: the bottom of its band
      {187.5f, 300, 1, 75, 300, 1.5707797f},
      {500, 300, 1, 75, 300, -2.7924972f},
      {2, 400, 4, 1.5625f, 6.25f, 2.8483472f},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(testing::hex_of(c.target));
    Shared s;
    s.pi_value = 3.1415594f;
    s.phase_target = c.target;
    s.phase_start = c.start;
    ripple_phase(s);
    EXPECT_SINGLE(s.phase_lower, c.lower);
    EXPECT_SINGLE(s.phase_upper, c.upper);
    EXPECT_SINGLE(s.phase_angle, c.angle);
    EXPECT_SINGLE(s.phase_ratio, 0.25f);
    // The passes: the band's lower term is phase_start / 4^passes.
    EXPECT_EQ(s.phase_lower.value(), c.start / static_cast<float>(1 << (2 * c.passes)));
  }
}

TEST(RipplePhase, RejectsInputsThatAreNotPositive) {
  // The last pair is positive and gets past the first check, but quartering 300 underflows to 0
  // before the loop stops, so the band has no width and the second check throws.
  for (const auto& [target, start] : {std::pair{0.0f, 300.0f},
                                      {-1.0f, 300.0f},
                                      {1.0f, 0.0f},
                                      {1.0f, -300.0f},
                                      {1e-45f, 300.0f}}) {
    Shared s;
    s.pi_value = 3.1415594f;
    s.phase_target = target;
    s.phase_start = start;
    EXPECT_THROW(ripple_phase(s), std::logic_error) << target << " " << start;
  }
}

}  // namespace
}  // namespace zeda
