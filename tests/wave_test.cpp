/*
 * Checks ripple_phase bit for bit: each case puts target, start and pi into a fresh Shared and
 * compares the phase_angle it leaves there.
 */
#include "figures/wave.h"

#include <gtest/gtest.h>

#include "control/scene.h"
#include "test_support.h"

namespace zeda {
namespace {

using testing::Rig;

struct PhaseCase {
  float target, start;
  float angle;
};

TEST(RipplePhase, WorkedValues) {
  const PhaseCase cases[] = {
      {1, 300, 0.61434937f},     {300, 300, 0},           {75, 300, 3.1415594f},
      {187.5f, 300, 1.5707797f}, {500, 300, -2.7924972f}, {2, 400, 2.8483472f},
  };
  for (const PhaseCase& c : cases) {
    Shared s;
    // The case {75, 300} expects exactly this value back as its angle.
    s.pi_value = 3.1415594f;
    s.phase_target = c.target;
    s.phase_start = c.start;
    ripple_phase(s);
    SCOPED_TRACE(testing::hex_of(c.target));
    EXPECT_SINGLE(s.phase_angle, c.angle);
  }
}

}  // namespace
}  // namespace zeda
