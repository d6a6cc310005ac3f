// SPDX-License-Identifier: MIT
#include "logic/figures/wave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "logic/frames/playback.h"
#include "logic/scene/scene.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::CallLog;
using testing::Rig;

// The scene's set-up with one wave segment and no key pressed.
struct Wave : ::testing::Test {
  // start_scene fills in the parameters the wave reads from Shared, such as wave_height and
  // pi_value, so a test supplies only a segment. With end_after_script off, a test that scripts no
  // key can run its wave to the end.
  void SetUp() override {
    rig.keys.end_after_script = false;
    start_scene(rig.s, rig.services);
  }
  // The segment is passed through Shared, and the values derived from it stay in rig.s, where a
  // test can read them even after EnterPlayback has been thrown.
  void draw(float x1, float y1, float x2, float y2) {
    rig.s.seg_x1 = x1;
    rig.s.seg_y1 = y1;
    rig.s.seg_x2 = x2;
    rig.s.seg_y2 = y2;
    draw_wave_segment(rig.s, rig.services);
  }
  Rig rig;
};

TEST_F(Wave, TheScriptSetsItsParameters) {
  EXPECT_SINGLE(rig.s.wave_curl, -0.52359325f);
  EXPECT_EQ(rig.s.wave_curl.bits(), 0xBF060A35u);
  // About 3.1415594, slightly below pi. The angles expected below are built on this value:
  // wave_curl is -pi_value / 6 and ripple_spin is pi_value / 20.
  EXPECT_EQ(rig.s.pi_value.bits(), 0x40490F4Fu);
  EXPECT_EQ(rig.s.wave_height.value(), 200.0f);
  EXPECT_EQ(rig.s.ripple_spin.bits(), 0x3E20D90Cu);
  EXPECT_EQ(rig.s.frame_delay.value(), 23.0f);
}

TEST_F(Wave, FirstFrameOfTheFirstWave) {
  CallLog log;
  rig.services.add_trace(&log);
  // Enter is read when the first frame closes, after its points are plotted, so the log holds one
  // frame and rig.s still has that frame's values.
  rig.keys.keys = {kEnterKey};
  EXPECT_THROW(draw(-300, 200, 300, 200), EnterPlayback);
  const Shared& s = rig.s;
  EXPECT_SINGLE(s.seg_dx, 600.0f);
  EXPECT_SINGLE(s.seg_dy, 0.0f);
  EXPECT_SINGLE(s.seg_length, 600.0f);
  EXPECT_SINGLE(s.seg_angle, 0.0f);
  EXPECT_SINGLE(s.phase_target, 1.0f);
  // The band around the target 1 runs from 300/256 = 1.171875 down to 300/1024 = 0.29296875, which
  // is 0.87890625 wide. The target lies 0.171875 below its top, so the phase is 0.171875 /
  // 0.87890625 * pi_value = 0.61434937.
  EXPECT_SINGLE(s.phase_width, 0.87890625f);
  EXPECT_SINGLE(s.phase_offset, 0.171875f);
  EXPECT_SINGLE(s.wave_phase, 0.61434937f);
  EXPECT_SINGLE(s.wave_env, 1.008886f);
  // wave_env divided by the four ribs: 1.008886 / 4.
  EXPECT_SINGLE(s.rib_spacing, 0.2522215f);
  EXPECT_SINGLE(s.rib_twist, -0.39269495f);  // the last point of the second arm
  EXPECT_SINGLE(s.rib_curl, -0.28956008f);

  // The arms mirror each other about the segment's line y = 200, so they share their x values.
  // Point 0 of both is the tip, at -300 + 1.
  const float xs[] = {-299, -299.03262f, -299.1261f, -299.26752f};
  const float ys[] = {200, 199.75208f, 199.52934f, 199.35414f};
  const float ys2[] = {200, 200.24792f, 200.47066f, 200.64586f};
  ASSERT_EQ(log.plots.size(), 8u);
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_SINGLE(log.plots[k].x, xs[k]);
    EXPECT_SINGLE(log.plots[k].y, ys[k]);
    EXPECT_SINGLE(log.plots[k + 4].x, xs[k]);
    EXPECT_SINGLE(log.plots[k + 4].y, ys2[k]);
    EXPECT_EQ(log.plots[k].colour, 9);
  }
}

// The twist and curl of each point, as the arm loop holds them when it plots it.
class ArmTrace final : public ServiceTrace {
 public:
  // Each point overwrites the twist and curl in Shared, so they are copied during the plot call;
  // after the frame only the last point's values remain. The trace keeps a reference, so the
  // Shared must outlive it.
  explicit ArmTrace(const Shared& s) : s_(s) {}
  void on_plot_point(Single, Single, long) override {
    twists.push_back(s_.rib_twist);
    curls.push_back(s_.rib_curl);
  }
  std::vector<Single> twists, curls;

 private:
  const Shared& s_;
};

TEST_F(Wave, TwistsAndCurlsOfTheFirstFrame) {
  ArmTrace trace(rig.s);
  rig.services.add_trace(&trace);
  rig.keys.keys = {kEnterKey};
  EXPECT_THROW(draw(-300, 200, 300, 200), EnterPlayback);
  // The tip's twist and curl are -0: the negative bend times an offset of 0. Both
  // arms bend by the same twist, mirrored by their directions.
  const float twists[] = {-0.0f, -0.13089831f, -0.26179662f, -0.39269495f};
  // Point k has the twist wave_curl * k / 4 and the curl k * rib_spacing * sin(twist). For k = 3
  // that is 0.7566645 * sin(-0.39269495) = -0.28956008.
  const float curls[] = {-0.0f, -0.032921165f, -0.1305581f, -0.28956008f};
  ASSERT_EQ(trace.twists.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    EXPECT_SINGLE(trace.twists[k], twists[k % 4]);
    EXPECT_SINGLE(trace.curls[k], curls[k % 4]);
  }
}

TEST_F(Wave, TheWholeSweepOfTheFirstWave) {
  testing::FrameLog log(rig.s, rig.display, true);
  rig.services.add_trace(&log);
  draw(-300, 200, 300, 200);
  ASSERT_EQ(log.frames.size(), 573u);
  const auto& f = log.frames;
  EXPECT_SINGLE(f[0].s.wave_pos, 1.0f);
  EXPECT_SINGLE(f[1].s.wave_pos, 2.8342974f);
  // The envelope peaks in the last frame before the midpoint, 300. The next frame is already past
  // it but still has the old bend; the sign changes one frame later.
  EXPECT_SINGLE(f[286].s.wave_pos, 299.5652f);
  EXPECT_SINGLE(f[286].s.wave_env, 199.99875f);
  EXPECT_SINGLE(f[287].s.wave_pos, 301.76514f);
  EXPECT_SINGLE(f[287].s.wave_curl_now, -0.52359325f);
  EXPECT_SINGLE(f[288].s.wave_curl_now, 0.52359325f);
  EXPECT_SINGLE(f[572].s.wave_pos, 599.8584f);
  EXPECT_SINGLE(f[572].s.wave_curl_now, 0.52359325f);
  // The first position beyond the length of 600 ends the sweep and is not drawn.
  EXPECT_SINGLE(rig.s.wave_pos, 601.17676f);
  float largest = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].plots, 8u);
    if (f[i].s.wave_env.value() > largest) {
      largest = f[i].s.wave_env.value();
      at = i;
    }
  }
  EXPECT_EQ(at, 286u);
}

TEST_F(Wave, SegmentAngles) {
  struct Case {
    float x1, y1, x2, y2;
    std::uint32_t angle_bits;
  };
  // Right, left, up and down, each 600 long. The vertical ones have no quotient dy/dx, as dx is 0.
  const Case cases[] = {
      {-300, 200, 300, 200, 0x00000000},
      {900, 200, 300, 200, 0x40490F4F},   // pi_value, whatever the sign of atan(-0)
      {300, 200, 300, 800, 0x3FC90F4F},   // pi_value / 2
      {300, 200, 300, -400, 0x4096CB7B},  // pi_value / 2 + pi_value
  };
  for (const Case& c : cases) {
    rig.keys.keys = {kEnterKey};
    EXPECT_THROW(draw(c.x1, c.y1, c.x2, c.y2), EnterPlayback);
    EXPECT_EQ(rig.s.seg_angle.bits(), c.angle_bits) << testing::hex_of(rig.s.seg_angle.value());
    EXPECT_SINGLE(rig.s.seg_length, 600.0f);
  }
  // Down and to the right: a negative quotient, brought into [3/2 pi_value, 2 pi_value).
  rig.keys.keys = {kEnterKey};
  EXPECT_THROW(draw(0, 300, 300, 0), EnterPlayback);
  const Single quotient_angle = atan(Extended(-1));
  // The quotient is -300 / 300 = -1, giving 6.2831187 - 0.7853982 = 5.4977205.
  EXPECT_SINGLE(rig.s.seg_angle, 2 * rig.s.pi_value + quotient_angle);
  EXPECT_GT(rig.s.seg_angle, 3 * rig.s.pi_value / 2);
  EXPECT_LT(rig.s.seg_angle, 2 * rig.s.pi_value);
}

TEST_F(Wave, RejectsWhatItCannotDraw) {
  // A length of exactly 1 is refused as well as 0; the sweep's first position is already 1.
  EXPECT_THROW(draw(0, 0, 1, 0), std::logic_error);
  EXPECT_THROW(draw(5, 5, 5, 5), std::logic_error);
  rig.s.wave_ribs = 0;
  EXPECT_THROW(draw(0, 0, 600, 0), std::logic_error);
  // Restored so that the zero height alone causes the next rejection.
  rig.s.wave_ribs = 4;
  rig.s.wave_height = 0;
  EXPECT_THROW(draw(0, 0, 600, 0), std::logic_error);
}

TEST(Waves, FourWavesOf573FramesWithTheirDotsWhereTheFieldIs) {
  Rig rig;
  const testing::FrameLog log = testing::draw_whole_scene(rig);
  // Four waves of 573 frames, then the ripple's 7 rim and 757 ring frames.
  ASSERT_EQ(log.frames.size(), 2292u + 764u);
  struct Visible {
    std::size_t first, last;  // frames of the wave, counted from 1
  };
  const Visible expected[] = {{287, 573}, {287, 573}, {1, 262}, {1, 261}};
  for (std::size_t wave = 0; wave < 4; ++wave) {
    SCOPED_TRACE(wave + 1);
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < 573; ++i) {
      if (!log.frames[wave * 573 + i].on_screen) continue;
      // Frames count from 1, so 0 means that no visible frame has been found yet.
      if (first == 0) first = i + 1;
      last = i + 1;
    }
    EXPECT_EQ(first, expected[wave].first);
    EXPECT_EQ(last, expected[wave].last);
    // Every wave ends at the same position.
    EXPECT_SINGLE(log.frames[wave * 573 + 572].s.wave_pos, 599.8584f);
  }
}

}  // namespace
}  // namespace zeda
