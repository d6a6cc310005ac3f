// SPDX-License-Identifier: MIT
#include "logic/figures/ripple.h"

#include <gtest/gtest.h>

#include <cmath>

#include "logic/figures/wave.h"
#include "logic/frames/playback.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::CallLog;
using testing::FrameLog;
using testing::Rig;

// The scene's set-up, then the ripple alone, frame by frame.
struct Ripple : ::testing::Test {
  void SetUp() override {
    rig.keys.end_after_script = false;
    start_scene(rig.s, rig.services);
    rig.s.ripple_cx = 300;
    rig.s.ripple_cy = 200;
    rig.services.add_trace(&frames);
  }
  // The variables as ring frame k (counted from 1 after the rim) was closed: its
  // radius is the one drawn, its phase and change those that led to it.
  const Shared& ring(std::size_t k) const { return frames.frames[6 + k].s; }

  Rig rig;
  FrameLog frames{rig.s, rig.display, true};
};

TEST_F(Ripple, SevenRimFramesOutsideTheFieldThenTheRings) {
  draw_ripple(rig.s, rig.services);
  ASSERT_EQ(frames.frames.size(), 7u + 757u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(frames.frames[i].plots, 40u);
    EXPECT_FALSE(frames.frames[i].on_screen);
  }
  for (std::size_t i = 7; i < frames.frames.size(); ++i) EXPECT_EQ(frames.frames[i].plots, 12u);
  EXPECT_EQ(rig.s.rim_points.value(), 40.0f);
  EXPECT_EQ(rig.s.rim_step.bits(), 0x3E20D90Cu);
  EXPECT_EQ(rig.s.lobe_span.bits(), 0x40490F4Fu);
  EXPECT_EQ(rig.s.arc_spacing.bits(), 0x3F490F4Fu);
}

TEST_F(Ripple, TheContractingRing) {
  draw_ripple(rig.s, rig.services);
  struct Row {
    std::size_t frame;
    std::uint32_t radius_bits;
    float phase, change, after;
  };
  const Row rows[] = {
      {1, 0x43C7F333, 0.0010473f, 0.2020945f, 399.697906f},
      {2, 0x43C7D955, 0.0031635f, 0.2063269f, 399.491577f},
      {3, 0x43C7BEEC, 0.0053241f, 0.2106482f, 399.280914f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    EXPECT_EQ(ring(row.frame).ripple_radius.bits(), row.radius_bits)
        << testing::hex_of(ring(row.frame).ripple_radius.value());
    const Shared& next = ring(row.frame + 1);
    EXPECT_NEAR(next.phase_angle.value(), row.phase, 5e-8);
    // The table gives the change to seven decimals, finer than its float spacing.
    EXPECT_NEAR(next.radius_change.value(), row.change, 5e-8);
    EXPECT_SINGLE(next.ripple_radius, row.after);
  }
  EXPECT_EQ(ring(380).ripple_direction.value(), 1.0f);
  EXPECT_EQ(ring(381).ripple_direction.value(), -1.0f);
}

TEST_F(Ripple, TheTurnInsideTheLastContractingPass) {
  draw_ripple(rig.s, rig.services);
  // The last contracting ring, drawn with the old spin.
  EXPECT_EQ(ring(380).ripple_radius.bits(), 0x409BC642u);
  EXPECT_EQ(ring(380).ripple_spin.bits(), 0x3E20D90Cu);
  // Its contraction, taken by the ripple's own step from the variables it was
  // drawn with (the pass overwrites them before the next frame is closed).
  Shared s = ring(380);
  find_radius_change(s);
  EXPECT_NEAR(s.phase_angle.value(), 0.9262481f, 5e-8);
  EXPECT_SINGLE(s.radius_change, 1.7987425f);
  s.ripple_radius = s.ripple_radius - s.radius_change;
  EXPECT_EQ(s.ripple_radius.bits(), 0x40446DEBu);  // 3.0692089: never drawn
  EXPECT_TRUE(ripple_turns(s));
  // The same pass expands at once; the first expanding ring has the new spin.
  EXPECT_NEAR(ring(381).phase_angle.value(), 2.1317642f, 5e-8);
  EXPECT_SINGLE(ring(381).radius_change, 1.8934813f);
  EXPECT_EQ(ring(381).ripple_radius.bits(), 0x409ECE5Cu);
  EXPECT_EQ(ring(381).ripple_spin.bits(), 0x3F0CBDEAu);  // 0.54977286
  // The last ring and the radius that ends the ripple, which is never drawn.
  EXPECT_EQ(ring(757).ripple_radius.bits(), 0x43C7FEBDu);
  EXPECT_EQ(rig.s.ripple_radius.bits(), 0x43C8185Du);
  EXPECT_EQ(rig.s.ripple_spin.bits(), 0x3F0CBDEAu);
  EXPECT_EQ(rig.s.ripple_direction.value(), -1.0f);
}

TEST(RippleTurns, AtTheFirstRadiusBelowFour) {
  Shared s;
  s.ripple_extent = 400;
  s.ripple_radius = 4.0f;
  EXPECT_FALSE(ripple_turns(s));
  s.ripple_radius = std::nextafter(4.0f, 0.0f);  // 3.9999998
  EXPECT_TRUE(ripple_turns(s));
}

TEST_F(Ripple, TheTwelvePlotCallsOfTheFirstRing) {
  CallLog log;
  rig.services.add_trace(&log);
  rig.keys.keys = std::deque<std::optional<KeyString>>(7, KeyString());
  rig.keys.keys.emplace_back(kEnterKey);
  EXPECT_THROW(draw_ripple(rig.s, rig.services), EnterPlayback);
  ASSERT_EQ(log.plots.size(), 7u * 40u + 12u);
  struct Call {
    float x, y;
  };
  const Call calls[] = {
      {694.98f, 262.56f}, {694.98f, 262.56f},  {535.06f, 523.52f},  {623.53f, -35.05f},
      {237.45f, 594.98f}, {362.56f, -194.98f}, {-94.98f, 137.46f},  {-94.98f, 137.46f},
      {64.93f, -123.52f}, {-23.52f, 435.06f},  {362.54f, -194.98f}, {237.45f, 594.98f},
  };
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i + 1);
    const auto& plot = log.plots[280 + i];
    EXPECT_NEAR(plot.x.value(), calls[i].x, 0.005);
    EXPECT_NEAR(plot.y.value(), calls[i].y, 0.005);
    EXPECT_EQ(plot.colour, 12);
  }
  // Calls 6 and 11 meet in exact arithmetic but not with pi_value.
  EXPECT_NE(log.plots[280 + 5].x.value(), log.plots[280 + 10].x.value());
  // The rim: radius 400 around the centre, every dot outside the field.
  for (std::size_t i = 0; i < 280; ++i) {
    EXPECT_FALSE(rig.display.map_point(log.plots[i].x, log.plots[i].y));
  }
}

TEST_F(Ripple, TheFirstDotOnTheScreenIsOnTheTopRowInRingFrame96) {
  CallLog log;
  rig.services.add_trace(&log);
  draw_ripple(rig.s, rig.services);
  std::size_t first = log.plots.size();
  for (std::size_t i = 0; i < log.plots.size(); ++i) {
    if (rig.display.map_point(log.plots[i].x, log.plots[i].y)) {
      first = i;
      break;
    }
  }
  ASSERT_LT(first, log.plots.size());
  EXPECT_EQ((first - 280) / 12 + 1, 96u);
  EXPECT_NEAR(log.plots[first].x.value(), 23.57f, 0.005);
  EXPECT_NEAR(log.plots[first].y.value(), 400.85f, 0.005);
  EXPECT_EQ(rig.display.map_point(log.plots[first].x, log.plots[first].y)->row, 0);
}

TEST_F(Ripple, EnterInTheRimStageDrawsNoRing) {
  CallLog log;
  rig.services.add_trace(&log);
  rig.keys.keys = {KeyString(), kEnterKey};
  EXPECT_THROW(draw_ripple(rig.s, rig.services), EnterPlayback);
  EXPECT_EQ(log.plots.size(), 80u);
}

}  // namespace
}  // namespace zeda
