// SPDX-License-Identifier: MIT
// The program's own work: the services it calls most, one frame step, each
// figure, and the whole scene on a virtual clock with a screen that shows nothing.
// BM_SceneFloor does the same arithmetic and page copies in a plain loop; the
// ratio BM_WholeScene / BM_SceneFloor is the overhead of everything else.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bench_rig.h"
#include "logic/figures/ripple.h"
#include "logic/figures/wave.h"
#include "logic/frames/playback.h"
#include "logic/scene/scene.h"

namespace zeda::bench {
namespace {

// Points spread over the logical window (0, 1)-(600, 400), a few off the page.
struct Point {
  Single x, y;
};
std::array<Point, 256> spread_points() {
  std::array<Point, 256> points{};
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = {Extended((i * 37) % 640) - 20, Extended((i * 53) % 420) - 10};
  }
  return points;
}

// A rig after the start-up steps: page 1 active, page 0 visible, the window set.
std::unique_ptr<SceneRig> started_rig() {
  std::unique_ptr<SceneRig> rig = make_rig();
  start_scene(rig->s, rig->services);
  return rig;
}

void BM_PlotPointServices(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  const std::array<Point, 256> points = spread_points();
  std::size_t i = 0;
  long colour = 9;
  for (auto _ : state) {
    const Point& p = points[i++ & 255];
    rig->services.plot_point(p.x, p.y, colour);
    if ((i & 255) == 0) colour ^= 9 ^ 12;
  }
  benchmark::DoNotOptimize(rig->display.page(1).data());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlotPointServices);

void BM_PlotPointDisplay(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  const std::array<Point, 256> points = spread_points();
  std::size_t i = 0;
  long colour = 9;
  for (auto _ : state) {
    const Point& p = points[i++ & 255];
    benchmark::DoNotOptimize(rig->display.plot_point(p.x, p.y, colour));
    if ((i & 255) == 0) colour ^= 9 ^ 12;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlotPointDisplay);

// A copy onto the visible page: the copy, then the picture shown through the
// presenter (refresh slot on the virtual clock, the screen, no sink).
void BM_CopyPage(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  for (auto _ : state) rig->services.copy_page(1, 0);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof(Page)));
}
BENCHMARK(BM_CopyPage);

// A copy between two hidden pages: nothing is shown.
void BM_CopyPageHidden(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  for (auto _ : state) rig->services.copy_page(1, 2);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(sizeof(Page)));
}
BENCHMARK(BM_CopyPageHidden);

// One frame step: the next active page, its copy onto the visible page, a poll.
void BM_FrameStep(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  rig->s.current_page = 1;
  for (auto _ : state) advance_frame(rig->s, rig->services);
}
BENCHMARK(BM_FrameStep);

void BM_Wave(benchmark::State& state) {
  const Segment& segment = kWaveSegments[state.range(0)];
  std::unique_ptr<SceneRig> rig = started_rig();
  for (auto _ : state) {
    state.PauseTiming();
    start_scene(rig->s, rig->services);
    rig->s.seg_x1 = segment.x1;
    rig->s.seg_y1 = segment.y1;
    rig->s.seg_x2 = segment.x2;
    rig->s.seg_y2 = segment.y2;
    state.ResumeTiming();
    draw_wave_segment(rig->s, rig->services);
  }
}
BENCHMARK(BM_Wave)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Ripple(benchmark::State& state) {
  std::unique_ptr<SceneRig> rig = started_rig();
  for (auto _ : state) {
    state.PauseTiming();
    start_scene(rig->s, rig->services);
    rig->s.ripple_cx = 300;
    rig->s.ripple_cy = 200;
    state.ResumeTiming();
    draw_ripple(rig->s, rig->services);
  }
}
BENCHMARK(BM_Ripple)->Unit(benchmark::kMillisecond);

// Counts the frames and plots of a run.
class Counter final : public ServiceTrace {
 public:
  void on_set_screen(long, long) override { ++frames; }
  void on_plot_point(Single, Single, long) override { ++plots; }
  std::int64_t frames = -1;  // the first set_screen enters the graphics mode
  std::int64_t plots = 0;
};

void BM_WholeScene(benchmark::State& state) {
  Counter counter;
  {
    std::unique_ptr<SceneRig> rig = make_rig();
    rig->services.add_trace(&counter);
    start_scene(rig->s, rig->services);
    draw_scene(rig->s, rig->services);
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<SceneRig> rig = make_rig();
    state.ResumeTiming();
    start_scene(rig->s, rig->services);
    draw_scene(rig->s, rig->services);
    benchmark::DoNotOptimize(rig->display.page(0).data());
  }
  state.counters["frames"] = static_cast<double>(counter.frames);
  state.counters["plots"] = static_cast<double>(counter.plots);
}
BENCHMARK(BM_WholeScene)->Unit(benchmark::kMillisecond);

// The floor: the scene's formulas, with the same Singles rounded at every store,
// in plain functions on local variables; each plot maps the point through the
// window and writes its pixel, each frame copies its page onto page 0. No
// services, no presenter, no clock, no keys.
class Floor {
 public:
  Floor() {
    // The window (0, 1)-(600, 400) as the display stores it.
    sx_ = static_cast<double>((kColumns - 1) / (Extended(600) - 0));
    sy_ = static_cast<double>((kRows - 1) / (Extended(400) - 1));
  }

  void run() {
    for (const Segment& segment : kWaveSegments) wave(segment);
    ripple(300, 200);
  }

  const Page& page(int number) const { return pages_[static_cast<std::size_t>(number)]; }
  std::int64_t frames() const { return frames_; }
  std::int64_t plots() const { return plots_; }

 private:
  // The scene's start-up values.
  const Single pi_ = 3.1415594f;
  const Single extent_ = 400;
  const Single wave_step_ = 2;
  const Single wave_height_ = 200;
  const Single ribs_ = 4;
  const Single wave_curl_ = -pi_ / 6;
  const Single ripple_step_ = 2;
  const Single lobes_ = 2;
  const Single arcs_ = 2;

  void plot(Single x, Single y, std::uint8_t colour) {
    ++plots_;
    const Extended column = nearbyint((Extended(x) - 0.0) * sx_);
    const Extended row = nearbyint((Extended(400.0) - y) * sy_);
    if (!(column >= 0 && column <= kColumns - 1 && row >= 0 && row <= kRows - 1)) return;
    pages_[active_][static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(column)] =
        colour;
  }

  // The frame step: the page of the frame counter becomes active and is copied
  // onto page 0. The counter starts at 0, so the second frame is drawn on page 0.
  void frame() {
    ++frames_;
    active_ = current_;
    if (active_ != 0) std::memcpy(pages_[0].data(), pages_[active_].data(), sizeof(Page));
    current_ = current_ == 6 ? 1 : current_ + 1;
  }

  Single phase(Single target, Single start) const {
    Single lower = start;
    const Single ratio = 0.25f;
    do {
      lower = lower * ratio;
    } while (lower > target);
    const Single upper = lower / ratio;
    const Single width = upper - lower;
    const Single offset = upper - target;
    return pi_ * offset / width;
  }

  void wave(const Segment& g) {
    Single curl_now = wave_curl_;
    const Single dx = g.x2 - g.x1;
    const Single dy = g.y2 - g.y1;
    const Single length = sqrt(dx * dx + dy * dy);
    Single angle;
    if (dx != 0) {
      angle = atan(dy / dx);
      if (dx < 0) angle = pi_ + angle;
      if (angle < 0) angle = 2 * pi_ + angle;
    } else {
      angle = pi_ / 2;
      if (dy < 0) angle = pi_ / 2 + pi_;
    }
    Single pos = 1;
    do {
      const Single half = length / 2;
      const Single target = half > pos ? pos : Single(length - pos);
      const Single wave_phase = phase(target, half);
      Single env = sin(pos * pi_ / length) * wave_height_;
      env = fabs(cos(wave_phase)) * env / 5 + env * 0.8f;
      for (int arm = 0; arm < 2; ++arm) {
        const Single spacing = env / ribs_;
        Single offset = 0;
        for (Single rib = 1; !(rib > ribs_); rib = rib + 1) {
          const Single twist = curl_now * offset / env;
          const Single curl = sin(twist) * offset;
          Single x, y;
          if (arm == 0) {
            x = cos(angle) * pos + g.x1 + cos(angle - pi_ / 2) * offset + cos(angle + twist) * curl;
            y = sin(angle) * pos + g.y1 + sin(angle - pi_ / 2) * offset + sin(angle + twist) * curl;
          } else {
            x = cos(angle) * pos + g.x1 + cos(pi_ / 2 + angle) * offset + cos(angle - twist) * curl;
            y = sin(angle) * pos + g.y1 + sin(pi_ / 2 + angle) * offset + sin(angle - twist) * curl;
          }
          plot(x, y, 9);
          offset = offset + spacing;
        }
      }
      frame();
      if (pos > length / 2) curl_now = wave_curl_ * -1;
      pos = fabs(cos(wave_phase)) * wave_step_ + pos + wave_step_ / 10;
    } while (!(pos >= length));
  }

  void dot(Extended angle, Single radius, Single cx, Single cy) {
    const Single x = cos(angle) * radius + cx;
    const Single y = sin(angle) * radius + cy;
    plot(x, y, 12);
  }

  Single radius_change(Single radius) const {
    return fabs(sin(phase(radius, extent_))) * ripple_step_ + ripple_step_ / 10;
  }

  void ripple(Single cx, Single cy) {
    Single spin = pi_ / 20;
    Single radius = extent_ + (-0.1f);
    const Single rim_points = lobes_ * arcs_ * 10;
    const Single rim_step = 2 * pi_ / rim_points;
    for (int f = 0; f < 7; ++f) {
      Single rim_angle = 0;
      for (Single d = 1; !(d > rim_points); d = d + 1) {
        dot(rim_angle, extent_, cx, cy);
        rim_angle = rim_angle + rim_step;
      }
      frame();
    }
    const Single lobe_span = 2 * pi_ / lobes_;
    Single direction = 1;
    for (;;) {
      Single centre = spin;
      for (Single lobe = 1; !(lobe > lobes_); lobe = lobe + 1) {
        const Single spacing = lobe_span / (2 * arcs_);
        Single offset = 0;
        for (Single step = 0; !(step > arcs_); step = step + 1) {
          dot(centre + offset, radius, cx, cy);
          dot(centre - offset, radius, cx, cy);
          offset = offset + spacing;
        }
        centre = centre + lobe_span;
      }
      frame();
      if (direction >= 0) {
        radius = radius - radius_change(radius);
        if (!(0.01f * extent_ >= radius)) continue;
        direction = -1;
        spin = lobe_span / (arcs_ * 4) + spin;
      }
      radius = radius + radius_change(radius);
      if (radius >= extent_) return;
    }
  }

  std::array<Page, 8> pages_{};
  std::size_t active_ = 1;
  std::size_t current_ = 0;
  double sx_ = 0;
  double sy_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t plots_ = 0;
};

// The floor's pages must be the program's, or the ratio means nothing.
bool floor_matches_program() {
  Floor floor;
  floor.run();
  std::unique_ptr<SceneRig> rig = make_rig();
  start_scene(rig->s, rig->services);
  draw_scene(rig->s, rig->services);
  for (int page = 0; page <= 6; ++page) {
    if (floor.page(page) != rig->display.page(page)) return false;
  }
  return true;
}

void BM_SceneFloor(benchmark::State& state) {
  if (!floor_matches_program()) {
    state.SkipWithError("the floor does not draw the program's pages");
    return;
  }
  std::int64_t frames = 0;
  std::int64_t plots = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto floor = std::make_unique<Floor>();
    state.ResumeTiming();
    floor->run();
    benchmark::DoNotOptimize(floor->page(0).data());
    frames = floor->frames();
    plots = floor->plots();
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["plots"] = static_cast<double>(plots);
}
BENCHMARK(BM_SceneFloor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeda::bench
