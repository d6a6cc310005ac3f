// SPDX-License-Identifier: MIT
// The window's scaling cost: a whole picture of a final page, and the changes a
// playback picture makes over the one before, at the window sizes of --scale 2,
// 3 and 4.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "bench_rig.h"
#include "pc/display.h"
#include "picture/sharp_scale.h"

namespace zeda {
namespace {

using bench::final_pages;

void BM_ScaleWholePicture(benchmark::State& state) {
  const SharpTables tables =
      sharp_tables(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint32_t> area(static_cast<std::size_t>(tables.width * tables.height));
  const Page& page = final_pages()[5];
  for (auto _ : state) {
    sharp_scale(page, tables, ScaleRect{0, 0, tables.width, tables.height}, area.data(),
                static_cast<std::size_t>(tables.width));
    benchmark::DoNotOptimize(area.data());
  }
}

// Playback: page 1 to 6 in turn, each rescaled where it differs from the one before.
void BM_ScalePlaybackPicture(benchmark::State& state) {
  const SharpTables tables =
      sharp_tables(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint32_t> area(static_cast<std::size_t>(tables.width * tables.height));
  const std::array<Page, 6>& pages = final_pages();
  sharp_scale(pages[5], tables, ScaleRect{0, 0, tables.width, tables.height}, area.data(),
              static_cast<std::size_t>(tables.width));
  std::size_t next = 0;
  double rewritten = 0;
  double pictures = 0;
  for (auto _ : state) {
    const Page& before = pages[(next + pages.size() - 1) % pages.size()];
    const ScaleRect part =
        sharp_scale_changes(pages[next], tables, page_changes(before, pages[next]), area.data(),
                            static_cast<std::size_t>(tables.width));
    next = (next + 1) % pages.size();
    rewritten += static_cast<double>(part.w) * part.h;
    pictures += 1;
    benchmark::DoNotOptimize(area.data());
  }
  state.counters["rect_pixels"] = rewritten / pictures;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height"});
  b->Args({640, 480});
  b->Args({960, 720});
  b->Args({1280, 960});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ScaleWholePicture)->Apply(sizes);
BENCHMARK(BM_ScalePlaybackPicture)->Apply(sizes);

}  // namespace
}  // namespace zeda
