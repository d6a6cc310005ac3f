// SPDX-License-Identifier: MIT
// The terminal screen's cost: encoding a picture of the final pages, and the bytes
// a playback picture writes to the terminal, for each encoding.

#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "bench_rig.h"
#include "pc/display.h"
#include "screens/terminal/terminal_encoder.h"

namespace zeda {
namespace {

using bench::final_pages;

TerminalSize size_of(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

ColourMode mode_of(const benchmark::State& state) {
  return state.range(2) ? ColourMode::kTrueColour : ColourMode::kAnsi16;
}

// A whole picture of a final page on a cleared screen: the most a picture costs.
void BM_EncodeWholeFinalPage(benchmark::State& state) {
  const Page& page = final_pages()[5];
  TerminalEncoder encoder;
  std::string bytes;
  for (auto _ : state) {
    encoder.reset(size_of(state), mode_of(state));
    bytes.clear();
    encoder.encode(page, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Playback: page 1 to 6 in turn, each picture written over the one before.
void BM_EncodePlaybackPicture(benchmark::State& state) {
  const std::array<Page, 6>& pages = final_pages();
  TerminalEncoder encoder;
  encoder.reset(size_of(state), mode_of(state));
  std::string bytes;
  encoder.encode(pages[5], bytes);
  std::size_t next = 0;
  double written = 0;
  double pictures = 0;
  for (auto _ : state) {
    bytes.clear();
    encoder.encode(pages[next], bytes);
    next = (next + 1) % pages.size();
    written += static_cast<double>(bytes.size());
    pictures += 1;
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes_per_picture"] = written / pictures;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"columns", "rows", "truecolour"});
  for (const int truecolour : {0, 1}) {
    b->Args({330, 110, truecolour});  // half blocks
    b->Args({170, 55, truecolour});   // braille
    b->Args({80, 24, truecolour});    // scaled braille
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_EncodeWholeFinalPage)->Apply(sizes);
BENCHMARK(BM_EncodePlaybackPicture)->Apply(sizes);

}  // namespace
}  // namespace zeda
