// SPDX-License-Identifier: MIT
// The cost of a video recording: one picture of playback (the whole scene drawn,
// each picture another page) encoded as a frame, per format and pace. The counter
// `core` is the share of one core the encoder takes at 70 frames a second, all its
// threads counted: in real time it has to stay well under 1.
//
// BM_WindowRecording: what a recording by key in the window costs, 15 s of show
// at 70 pictures a second into a file: `MB_per_s`, the file's megabytes (10^6
// bytes) a second of show, and `core` as above; for the drawing (from its frame
// 1000 on) and for playback (each picture the next page).

#ifdef ZEDA_HAVE_VIDEO

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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
  // A device is written in place: nothing of the file is kept.
  Result<std::unique_ptr<VideoEncoder>> created = VideoEncoder::create("/dev/null", format, pace);
  if (!created) {
    state.SkipWithError(created.error().words.c_str());
    return;
  }
  std::unique_ptr<VideoEncoder> encoder = std::move(created).value();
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

constexpr std::int64_t kClipFrames = 15 * 70;

// Pictures of the drawing from frame 1000 on, one a frame, for 15 s.
class DrawingClip final : public PictureSink {
 public:
  void picture(const Page& page, std::int64_t /*shown_ns*/) override {
    if (seen_++ >= 1000 && static_cast<std::int64_t>(pages.size()) < kClipFrames) {
      pages.push_back(page);
    }
  }
  std::vector<Page> pages;

 private:
  std::int64_t seen_ = 0;
};

const std::vector<Page>& clip(bool playback) {
  static const std::vector<Page> drawing = [] {
    DrawingClip sink;
    const std::unique_ptr<bench::SceneRig> rig = bench::make_rig();
    rig->presenter.add_sink(&sink);
    start_scene(rig->s, rig->services);
    draw_scene(rig->s, rig->services);
    return sink.pages;
  }();
  static const std::vector<Page> loop = [] {
    std::vector<Page> pages;
    for (std::int64_t i = 0; i < kClipFrames; ++i) {
      pages.push_back(bench::final_pages()[static_cast<std::size_t>(i % 6)]);
    }
    return pages;
  }();
  return playback ? loop : drawing;
}

void BM_WindowRecording(benchmark::State& state, RecordingFormat format, bool playback) {
  const std::vector<Page>& pages = clip(playback);
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("zeda-bench-" + std::to_string(::getpid()) +
                             (format == RecordingFormat::kMp4 ? ".mp4" : ".webm")))
                               .string();
  double cpu = 0;
  std::uintmax_t bytes = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    Result<std::unique_ptr<VideoEncoder>> created =
        VideoEncoder::create(path, format, RecordingPace::kShowGoesOn);
    if (!created) {
      state.SkipWithError(created.error().words.c_str());
      return;
    }
    std::unique_ptr<VideoEncoder> encoder = std::move(created).value();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      if (!encoder->add(pages[i], static_cast<std::int64_t>(i))) {
        state.SkipWithError(encoder->error().c_str());
        return;
      }
    }
    if (!encoder->finish(static_cast<std::int64_t>(pages.size()))) {
      state.SkipWithError(encoder->error().c_str());
      return;
    }
    cpu += process_cpu_seconds() - cpu_before;
    bytes += std::filesystem::file_size(path);
  }
  std::remove(path.c_str());
  const double seconds =
      static_cast<double>(pages.size()) / 70 * static_cast<double>(state.iterations());
  state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
  state.counters["core"] = cpu / seconds;
}

BENCHMARK_CAPTURE(BM_WindowRecording, mp4_drawing, RecordingFormat::kMp4, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRecording, mp4_playback, RecordingFormat::kMp4, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRecording, webm_drawing, RecordingFormat::kWebm, false)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WindowRecording, webm_playback, RecordingFormat::kWebm, true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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
