// SPDX-License-Identifier: MIT
// The cost of --record: one picture of the scene encoded as a frame, and the whole
// batch run (drawing and about three seconds of playback) with and without it.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/gif_recorder.h"
#include "screens/none/none_screen.h"
#include "show/show.h"

namespace zeda {
namespace {

// Keeps the pictures shown from `from` on, at most `count` of them.
class PictureKeeper final : public PictureSink {
 public:
  PictureKeeper(std::size_t from, std::size_t count) : from_(from), count_(count) {}
  void picture(const Page& page, std::int64_t) override {
    if (seen_++ >= from_ && pages.size() < count_) pages.push_back(page);
  }
  std::vector<Page> pages;

 private:
  std::size_t from_, count_;
  std::size_t seen_ = 0;
};

// The batch run: the whole scene with 3456 keys on a virtual clock. Returns the
// end time.
std::int64_t whole_run(PictureSink* sink) {
  class Keys final : public KeySource {
   public:
    std::optional<KeyString> poll() override {
      if (left == 0) return std::nullopt;
      --left;
      return KeyString("x");
    }
    bool wait_for_any_key() override { return true; }
    int left = 3456;
  } keys;
  VirtualClock clock;
  NoneScreen screen{-1, clock};
  NullTextOut out;
  const std::unique_ptr<Show> show =
      make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  if (sink) show->presenter.add_sink(sink);
  show->run();
  return clock.now_ns();
}

std::string bench_path() { return "/tmp/zeda-bench-" + std::to_string(::getpid()) + ".gif"; }

// One picture of the drawing encoded as the change from the picture before it.
void BM_EncodeScenePicture(benchmark::State& state) {
  PictureKeeper keeper(1500, 200);
  whole_run(&keeper);
  NullTextOut err;
  Result<std::unique_ptr<GifRecorder>> created = GifRecorder::create("/dev/null", err);
  if (!created) {
    state.SkipWithError(created.error().words.c_str());
    return;
  }
  std::unique_ptr<GifRecorder> recorder = std::move(created).value();
  std::int64_t at = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    // One picture per 20 ms slot: each one writes the frame before it.
    recorder->picture(keeper.pages[next], at);
    at += GifRecorder::kSlotNs;
    next = (next + 1) % keeper.pages.size();
  }
  recorder->finish(at);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeScenePicture)->Unit(benchmark::kMicrosecond);

void BM_WholeRun(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(whole_run(nullptr));
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

// The batch run with --record; reports the file's size.
void BM_WholeRunRecorded(benchmark::State& state) {
  const std::string path = bench_path();
  NullTextOut err;
  off_t size = 0;
  for (auto _ : state) {
    Result<std::unique_ptr<GifRecorder>> created = GifRecorder::create(path, err);
    if (!created) {
      state.SkipWithError(created.error().words.c_str());
      return;
    }
    std::unique_ptr<GifRecorder> recorder = std::move(created).value();
    recorder->finish(whole_run(recorder.get()));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) size = info.st_size;
  }
  std::remove(path.c_str());
  state.counters["file_MB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_WholeRunRecorded)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zeda
