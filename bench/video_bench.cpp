// SPDX-License-Identifier: MIT
// The cost of a video recording: one picture of playback (the whole scene drawn,
// each picture another page) encoded as a frame, per format and pace. The counter
// `core` is the share of one core the encoder takes at 70 frames a second, all its
// threads counted: in real time it has to stay well under 1.

#ifdef ZEDA_HAVE_VIDEO

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "bench_rig.h"
#include "media/video_encoder.h"

namespace zeda {
namespace {

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_EncodePlaybackFrame(benchmark::State& state, RecordingFormat format, RecordingPace pace) {
  const std::array<Page, 6>& pages = bench::final_pages();
  std::string why;
  // A device is written in place: nothing of the file is kept.
  std::unique_ptr<VideoEncoder> encoder = VideoEncoder::create("/dev/null", format, pace, why);
  if (!encoder) {
    state.SkipWithError(why.c_str());
    return;
  }
  std::int64_t index = 0;
  // The encoders look ahead and warm up: a second of frames before the count.
  for (; index < 70; ++index) encoder->add(pages[static_cast<std::size_t>(index % 6)], index);
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    if (!encoder->add(pages[static_cast<std::size_t>(index % 6)], index)) {
      state.SkipWithError(encoder->error().c_str());
      return;
    }
    ++index;
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  state.counters["core"] = cpu / static_cast<double>(state.iterations()) * 70;
  encoder->finish(index);
}

BENCHMARK_CAPTURE(BM_EncodePlaybackFrame, mp4_batch, RecordingFormat::kMp4,
                  RecordingPace::kShowWaits)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodePlaybackFrame, mp4_real_time, RecordingFormat::kMp4,
                  RecordingPace::kShowGoesOn)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodePlaybackFrame, webm_batch, RecordingFormat::kWebm,
                  RecordingPace::kShowWaits)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodePlaybackFrame, webm_real_time, RecordingFormat::kWebm,
                  RecordingPace::kShowGoesOn)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeda

#endif
