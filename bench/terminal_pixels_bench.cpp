// SPDX-License-Identifier: MIT
// The terminal's pixels: the bytes and the time of a picture in sixel images and
// kitty graphics at 1200 x 900, whole, in playback and while drawing; and, where
// libsixel is found at configure time, the same pictures encoded by libsixel.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_rig.h"
#include "pc/display.h"
#include "screens/terminal/sixel_image.h"
#include "screens/terminal/terminal_graphics.h"

#ifdef ZEDA_BENCH_LIBSIXEL
#include <sixel/sixel.h>
#endif

namespace zeda {
namespace {

using bench::final_pages;

// 150 x 46 cells of 8 x 20 pixels: 1200 x 900 above the bottom row.
constexpr PixelGrid kGrid{150, 46, 8, 20};

GraphicsLimits limits_of(const benchmark::State& state) {
  const bool kitty = state.range(0) == 2;
  GraphicsLimits limits;
  limits.colour_registers = state.range(0) == 1 ? 256 : 16;
  limits.max_width = limits.max_height = kitty ? 1 << 14 : 1000;
  limits.kitty_edits = kitty;  // as kitty itself, which answers the test edit
  return limits;
}

TerminalGraphics kind_of(const benchmark::State& state) {
  return state.range(0) == 2 ? TerminalGraphics::kKitty : TerminalGraphics::kSixel;
}

void kinds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind"});  // 0: sixel, 16 registers; 1: sixel, 256; 2: kitty
  b->Arg(0)->Arg(1)->Arg(2);
  b->Unit(benchmark::kMicrosecond);
}

// The first picture: a final page on a cleared terminal.
void BM_PixelsWholeFinalPage(benchmark::State& state) {
  const Page& page = final_pages()[5];
  GraphicsEncoder encoder;
  std::string bytes;
  for (auto _ : state) {
    encoder.reset(kind_of(state), kGrid, limits_of(state));
    bytes.clear();
    encoder.encode(page, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

// Playback: pages 1 to 6 in turn, each written as the change from the one before.
void BM_PixelsPlaybackPicture(benchmark::State& state) {
  const std::array<Page, 6>& pages = final_pages();
  GraphicsEncoder encoder;
  encoder.reset(kind_of(state), kGrid, limits_of(state));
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
  state.counters["kB_per_s_at_70"] = written / pictures * 70 / 1000;
}

// A screen that keeps some of the pictures shown while the scene is drawn, each
// with the one before it.
class DrawingSamples final : public Screen {
 public:
  Result<void> open() override { return {}; }
  void show(const Page& page) override {
    if (count_++ % 97 == 0 && count_ > 1) samples.emplace_back(last_, page);
    last_ = page;
  }
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override {}
  std::vector<std::pair<Page, Page>> samples;

 private:
  Page last_{};
  long count_ = 0;
};

const std::vector<std::pair<Page, Page>>& drawing_samples() {
  static const std::vector<std::pair<Page, Page>> samples = [] {
    DrawingSamples screen;
    bench::draw_scene_on(screen);
    return screen.samples;
  }();
  return samples;
}

// Drawing: one picture of the drawing, written as the change from the one before.
void BM_PixelsDrawingPicture(benchmark::State& state) {
  const std::vector<std::pair<Page, Page>>& samples = drawing_samples();
  GraphicsEncoder encoder;
  std::string bytes;
  std::size_t next = 0;
  double written = 0;
  double pictures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto& [before, after] = samples[next];
    next = (next + 1) % samples.size();
    encoder.reset(kind_of(state), kGrid, limits_of(state));
    bytes.clear();
    encoder.encode(before, bytes);
    bytes.clear();
    state.ResumeTiming();
    encoder.encode(after, bytes);
    written += static_cast<double>(bytes.size());
    pictures += 1;
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes_per_picture"] = written / pictures;
}

BENCHMARK(BM_PixelsWholeFinalPage)->Apply(kinds);
BENCHMARK(BM_PixelsPlaybackPicture)->Apply(kinds);
BENCHMARK(BM_PixelsDrawingPicture)->Apply(kinds);

#ifdef ZEDA_BENCH_LIBSIXEL
int append_to(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

// libsixel on the same 1200 x 900 picture: the scaled page as palette indices of
// the 16 colours (the blends at the edges taken as the 16-register encoder takes
// them), encoded as one image, against append_sixel on the same pixels.
void BM_LibsixelWholeFinalPage(benchmark::State& state) {
  GraphicsEncoder encoder;
  GraphicsLimits limits;
  limits.max_width = limits.max_height = 1 << 14;
  encoder.reset(TerminalGraphics::kSixel, kGrid, limits);
  std::string bytes;
  encoder.encode(final_pages()[5], bytes);
  const ScaleRect picture = encoder.picture();
  std::vector<std::uint32_t> rgb(static_cast<std::size_t>(picture.w) * picture.h);
  for (int y = 0; y < picture.h; ++y) {
    for (int x = 0; x < picture.w; ++x) {
      rgb[static_cast<std::size_t>(y) * picture.w + x] =
          encoder.area()[static_cast<std::size_t>(picture.y + y) * encoder.area_width() +
                         static_cast<std::size_t>(picture.x + x)];
    }
  }
  // The pixels with 16 registers, as append_sixel maps them, read back as indices.
  std::vector<unsigned char> indices(rgb.size());
  std::array<unsigned char, 48> palette{};
  for (std::size_t i = 0; i < 16; ++i) {
    palette[i * 3] = static_cast<unsigned char>(kPalette[i] >> 16);
    palette[i * 3 + 1] = static_cast<unsigned char>(kPalette[i] >> 8);
    palette[i * 3 + 2] = static_cast<unsigned char>(kPalette[i]);
  }
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    int best = 0;
    int best_distance = 1 << 30;
    for (int c = 0; c < 16; ++c) {
      int distance = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((rgb[i] >> shift) & 255u) -
                      static_cast<int>((kPalette[static_cast<std::size_t>(c)] >> shift) & 255u);
        distance += d * d;
      }
      if (distance < best_distance) {
        best_distance = distance;
        best = c;
      }
    }
    indices[i] = static_cast<unsigned char>(best);
  }
  const bool own = state.range(0) == 1;
  std::string out;
  sixel_output_t* output = nullptr;
  sixel_dither_t* dither = nullptr;
  sixel_output_new(&output, append_to, &out, nullptr);
  sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_FAST);
  sixel_dither_new(&dither, 16, nullptr);
  sixel_dither_set_palette(dither, palette.data());
  sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
  std::vector<std::uint32_t> mapped(rgb.size());
  for (std::size_t i = 0; i < rgb.size(); ++i) mapped[i] = kPalette[indices[i]];
  for (auto _ : state) {
    out.clear();
    if (own) {
      append_sixel(mapped.data(), picture.w, picture.h, static_cast<std::size_t>(picture.w), 16,
                   out);
    } else {
      std::vector<unsigned char> copy = indices;
      sixel_encode(copy.data(), picture.w, picture.h, 8, dither, output);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  sixel_dither_unref(dither);
  sixel_output_unref(output);
}
BENCHMARK(BM_LibsixelWholeFinalPage)
    ->ArgNames({"own"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
}  // namespace zeda
