// SPDX-License-Identifier: MIT
#include "media/video_recorder.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/program_end.h"
#include "media/video_encoder.h"
#include "show/show.h"
#include "testing/result_support.h"
#include "testing/show_support.h"
#include "testing/video_decode.h"

namespace zeda {
namespace {

using testing::bytes_of;
using testing::DecodedVideo;
using testing::ScriptedKeys;
using testing::StringTextOut;
using testing::TempFolder;
using testing::WholeRun;

constexpr std::int64_t kFrameNs = Presenter::kRefreshNs;

struct Format {
  const char* extension;
  RecordingFormat format;
  AVCodecID codec;
};
constexpr Format kFormats[] = {
    {"mp4", RecordingFormat::kMp4, AV_CODEC_ID_H264},
    {"webm", RecordingFormat::kWebm, AV_CODEC_ID_VP9},
};

struct Shown {
  Page page;
  std::int64_t ns;
};

// What the video must show at each frame: the last picture whose frame is not after
// it, from the first picture's frame on.
class ExpectedFrames {
 public:
  void add(const Page& page, std::int64_t shown_ns) {
    if (pictures_.empty()) first_ns_ = shown_ns;
    const std::int64_t frame = VideoRecorder::frame_of(shown_ns - first_ns_);
    if (!pictures_.empty() && frames_.back() == frame) {
      pictures_.back() = page;
    } else {
      pictures_.push_back(page);
      frames_.push_back(frame);
    }
  }
  const Page& at(std::int64_t frame) {
    while (next_ + 1 < frames_.size() && frames_[next_ + 1] <= frame) ++next_;
    return pictures_[next_];
  }
  std::int64_t end_frame(std::int64_t end_ns) const {
    return std::max(frames_.back() + 1, VideoRecorder::frame_of(end_ns - first_ns_));
  }

 private:
  std::vector<Page> pictures_;
  std::vector<std::int64_t> frames_;
  std::size_t next_ = 0;
  std::int64_t first_ns_ = 0;
};

// The largest distance of a decoded sample from its nearest colour, squared, in the
// last video checked: the margin is up to 7225, half the way from light blue to
// dark grey.
int last_worst_distance = 0;

// Reads the video back and compares every frame with what was shown: the stream,
// one frame on every 1/70 s from 0 to `end_frame`, and every pixel's colour.
// A WebM written where it cannot be read back (a FIFO) has no duration.
void expect_video(const std::string& path, const Format& format, ExpectedFrames& expected,
                  std::int64_t end_frame, bool duration_known = true) {
  DecodedVideo video(path);
  ASSERT_TRUE(video.ok()) << video.why();
  EXPECT_EQ(video.codec(), format.codec);
  EXPECT_EQ(video.width(), 1600);
  EXPECT_EQ(video.height(), 1200);
  EXPECT_EQ(video.pixel_format(), AV_PIX_FMT_YUV420P);
  // No ratio given (0:1) is square too.
  EXPECT_TRUE(video.sample_aspect_ratio().num == 0 ||
              video.sample_aspect_ratio().num == video.sample_aspect_ratio().den)
      << video.sample_aspect_ratio().num << ":" << video.sample_aspect_ratio().den;
  EXPECT_EQ(av_cmp_q(video.frame_rate(), AVRational{70, 1}), 0)
      << video.frame_rate().num << "/" << video.frame_rate().den;
  // WebM keeps times in milliseconds: the duration is known to within one.
  if (duration_known) {
    EXPECT_NEAR(static_cast<double>(video.duration_us()), static_cast<double>(end_frame) * 1e6 / 70,
                1000)
        << "for " << end_frame << " frames";
  } else {
    EXPECT_EQ(video.duration_us(), AV_NOPTS_VALUE);
  }

  std::int64_t frames = 0;
  std::int64_t index = 0;
  double off_grid_us = 0;
  Page sampled{};
  int wrong_frames = 0;
  while (video.next(index, off_grid_us, sampled)) {
    if (index != frames) {
      ADD_FAILURE() << "frame " << frames << " is at " << index << "/70 s";
      return;
    }
    EXPECT_LE(std::abs(off_grid_us), 500.0) << "frame " << frames;
    const Page& page = expected.at(frames);
    if (sampled != page) {
      const auto wrong =
          std::mismatch(sampled.begin(), sampled.end(), page.begin()).first - sampled.begin();
      const auto count = std::inner_product(sampled.begin(), sampled.end(), page.begin(), 0,
                                            std::plus<>(), std::not_equal_to<>());
      if (++wrong_frames <= 3) {
        ADD_FAILURE() << "frame " << frames << ": " << count << " pixels differ, first at ("
                      << wrong % kColumns << ", " << wrong / kColumns << "): colour "
                      << int{sampled[wrong]} << " for " << int{page[wrong]};
      }
    }
    ++frames;
  }
  EXPECT_TRUE(video.ok()) << video.why();
  EXPECT_EQ(frames, end_frame);
  EXPECT_EQ(wrong_frames, 0) << "frames with a wrong colour";
  last_worst_distance = video.worst_distance();
}

class ExpectedSink final : public PictureSink {
 public:
  void picture(const Page& page, std::int64_t shown_ns) override {
    expected.add(page, shown_ns);
    ++count;
  }
  ExpectedFrames expected;
  std::int64_t count = 0;
};

// Feeds the pictures shown to an encoder directly, on the recorder's grid.
class EncoderSink final : public PictureSink {
 public:
  explicit EncoderSink(VideoEncoder& encoder) : encoder_(encoder) {}
  void picture(const Page& page, std::int64_t shown_ns) override {
    if (!any_) first_ns_ = shown_ns;
    const std::int64_t index = VideoRecorder::frame_of(shown_ns - first_ns_);
    if (any_ && index != index_) {
      EXPECT_TRUE(encoder_.add(page_, index_)) << encoder_.error();
    }
    any_ = true;
    page_ = page;
    index_ = index;
  }
  void finish(std::int64_t end_ns) {
    EXPECT_TRUE(encoder_.add(page_, index_)) << encoder_.error();
    const std::int64_t end = std::max(index_ + 1, VideoRecorder::frame_of(end_ns - first_ns_));
    EXPECT_TRUE(encoder_.finish(end)) << encoder_.error();
  }

 private:
  VideoEncoder& encoder_;
  bool any_ = false;
  std::int64_t first_ns_ = 0;
  std::int64_t index_ = 0;
  Page page_{};
};

// The whole show, drawing and playback, in every format and at both paces' encoder
// settings: every frame at its time, every pixel of every frame in its colour.
struct WholeRunCase {
  const Format& format;
  RecordingPace pace;
};

// The case in a failure message and in the test's name as ctest lists it.
void PrintTo(const WholeRunCase& c, std::ostream* out) {
  *out << c.format.extension
       << (c.pace == RecordingPace::kShowWaits ? ", the show waiting" : ", in real time");
}

class WholeRunTest : public ::testing::TestWithParam<WholeRunCase> {};

INSTANTIATE_TEST_SUITE_P(VideoRecorder, WholeRunTest,
                         ::testing::Values(WholeRunCase{kFormats[0], RecordingPace::kShowWaits},
                                           WholeRunCase{kFormats[0], RecordingPace::kShowGoesOn},
                                           WholeRunCase{kFormats[1], RecordingPace::kShowWaits},
                                           WholeRunCase{kFormats[1], RecordingPace::kShowGoesOn}),
                         [](const ::testing::TestParamInfo<WholeRunCase>& run) {
                           return std::string(run.param.format.extension) +
                                  (run.param.pace == RecordingPace::kShowWaits ? "TheShowWaiting"
                                                                               : "InRealTime");
                         });

// The program's own batch run, where the build made one (ZEDA_VIDEO_BATCH_RUNS, the
// folder its end-to-end test keeps it in): the same show waiting for the encoder,
// through the same recorder, so it is checked here instead of encoding that show a
// second time. Empty where there is none.
std::string program_batch_run(const WholeRunCase& c) {
  const char* batch = std::getenv("ZEDA_VIDEO_BATCH_RUNS");
  if (c.pace != RecordingPace::kShowWaits || batch == nullptr || *batch == '\0') return {};
  return std::string(batch) + "/show." + c.format.extension;
}

TEST_P(WholeRunTest, EveryFrameShowsThePictureOfItsTime) {
  const WholeRunCase& c = GetParam();
  const Format& format = c.format;
  TempFolder folder;
  const std::string program_path = program_batch_run(c);
  const std::string path =
      program_path.empty() ? folder.file(std::string("show.") + format.extension) : program_path;
  StringTextOut err;
  std::int64_t end_ns = 0;
  std::string why;
  if (!program_path.empty()) {
    ASSERT_FALSE(bytes_of(program_path).empty()) << "no batch run at " << program_path;
  } else if (c.pace == RecordingPace::kShowWaits) {
    std::unique_ptr<VideoRecorder> recorder =
        testing::split(VideoRecorder::create(path, format.format, c.pace, err), why)
            .value_or(nullptr);
    ASSERT_TRUE(recorder) << why;
    WholeRun run(*recorder);
    end_ns = run.clock.now_ns();
    recorder->finish(end_ns);
  } else {
    // In real time the recorder leaves out what it has no room for; fed directly,
    // the encoder gets every picture.
    std::unique_ptr<VideoEncoder> encoder =
        testing::split(VideoEncoder::create(path, format.format, c.pace), why).value_or(nullptr);
    ASSERT_TRUE(encoder) << why;
    EncoderSink sink(*encoder);
    WholeRun run(sink);
    end_ns = run.clock.now_ns();
    sink.finish(end_ns);
  }
  EXPECT_EQ(err.text(), "");
  ExpectedSink sink;
  WholeRun again(sink);
  if (program_path.empty()) {
    ASSERT_EQ(again.clock.now_ns(), end_ns) << "the scene is not deterministic";
  } else {
    end_ns = again.clock.now_ns();
  }
  // About 45 s of drawing and 3 s of playback.
  EXPECT_GT(sink.expected.end_frame(end_ns), 45 * 70);
  expect_video(path, format, sink.expected, sink.expected.end_frame(end_ns));
  std::printf("%s: %lld frames, %zu bytes, worst colour distance %d%s\n",
              std::string(format.extension).c_str(),
              static_cast<long long>(sink.expected.end_frame(end_ns)), bytes_of(path).size(),
              last_worst_distance, program_path.empty() ? "" : " (the program's batch run)");
  if (program_path.empty()) {
    EXPECT_EQ(folder.names(), std::vector<std::string>{std::string("show.") + format.extension});
  }
}

TEST(VideoRecorder, APictureGoesToTheNearestFrameOfTheSeventyHertzGrid) {
  struct Case {
    std::int64_t ns;
    std::int64_t frame;
  };
  // One frame is 1/70 s = 14,285,714.29 ns; half of one is 7,142,857.14 ns.
  const Case cases[] = {
      {0, 0},
      {7'142'857, 0},
      {7'142'858, 1},
      {Presenter::kRefreshNs, 1},
      {1'000'000'000, 70},
      {1'007'142'857, 70},
      {1'007'142'858, 71},
      // The presenter's refresh is rounded up: an hour of it drifts by 2.6 ms.
      {Presenter::kRefreshNs * 252'000, 252'000},
      {-5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoRecorder::frame_of(c.ns), c.frame) << c.ns;
}

// A few pictures and an end, as a table: the frames each picture takes.
TEST(VideoRecorder, PicturesTakeTheFramesUpToTheNextOneAndTheLastOneLastsToTheEnd) {
  Page a{}, b{}, c{};
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<std::uint8_t>(i % 16);
    b[i] = static_cast<std::uint8_t>(i / kColumns % 16);
    c[i] = static_cast<std::uint8_t>((i * 7 + i / kColumns) % 16);
  }
  struct Case {
    const char* name;
    std::vector<Shown> shown;
    std::int64_t end_ns;
    std::vector<std::pair<const Page*, int>> frames;  // each picture, for so many frames
  };
  constexpr std::int64_t f = kFrameNs;
  constexpr std::int64_t start = 3'000'000'000;  // the grid starts at the first picture
  const Case cases[] = {
      {"one picture per refresh",
       {{a, start}, {b, start + f}, {c, start + 2 * f}},
       start + 3 * f,
       {{&a, 1}, {&b, 1}, {&c, 1}}},
      {"unchanged frames repeated",
       {{a, start}, {b, start + 10 * f}},
       start + 12 * f,
       {{&a, 10}, {&b, 2}}},
      {"the last of one frame kept",
       {{a, start}, {b, start + f / 2 - 1}, {c, start + 2 * f}},
       start + 3 * f,
       {{&b, 2}, {&c, 1}}},
      {"an end at the last picture", {{a, start}, {b, start + f}}, start + f, {{&a, 1}, {&b, 1}}},
      {"an end two seconds on", {{a, start}}, start + 2'000'000'000, {{&a, 140}}},
  };
  for (const Format& format : kFormats) {
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(format.extension) + ": " + k.name);
      TempFolder folder;
      const std::string path = folder.file(std::string("show.") + format.extension);
      StringTextOut err;
      std::string why;
      {
        std::unique_ptr<VideoRecorder> recorder =
            testing::split(
                VideoRecorder::create(path, format.format, RecordingPace::kShowWaits, err), why)
                .value_or(nullptr);
        ASSERT_TRUE(recorder) << why;
        for (const Shown& s : k.shown) recorder->picture(s.page, s.ns);
        recorder->finish(k.end_ns);
      }
      EXPECT_EQ(err.text(), "");
      ExpectedFrames expected;
      std::int64_t frames = 0;
      for (const auto& [page, count] : k.frames) {
        expected.add(*page, start + frames * f);
        frames += count;
      }
      expect_video(path, format, expected, frames);
    }
  }
}

TEST(VideoRecorder, TheSamePicturesGiveTheSameBytesWithNoVersionOrTime) {
  std::vector<Shown> shown;
  std::mt19937 random(7);
  Page page{};
  for (int i = 0; i < 40; ++i) {
    for (int k = 0; k < 300; ++k)
      page[random() % page.size()] = static_cast<std::uint8_t>(random() % 16);
    shown.push_back({page, (i + i / 4) * kFrameNs});
  }
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    std::string files[2];
    for (std::string& bytes : files) {
      TempFolder folder;
      const std::string path = folder.file(std::string("show.") + format.extension);
      StringTextOut err;
      std::string why;
      std::unique_ptr<VideoRecorder> recorder =
          testing::split(VideoRecorder::create(path, format.format, RecordingPace::kShowWaits, err),
                         why)
              .value_or(nullptr);
      ASSERT_TRUE(recorder) << why;
      for (const Shown& s : shown) recorder->picture(s.page, s.ns);
      recorder->finish(shown.back().ns + kFrameNs);
      bytes = bytes_of(path);
    }
    ASSERT_FALSE(files[0].empty());
    EXPECT_TRUE(files[0] == files[1]) << "two recordings of the same pictures differ";
    for (const char* text : {"x264", "Lavc5", "Lavf5", "libvpx", "VideoLAN", "creation_time"}) {
      EXPECT_EQ(files[0].find(text), std::string::npos) << text;
    }
    if (format.format == RecordingFormat::kMp4) {
      // The index comes before the frames, so that the video plays while it loads.
      EXPECT_EQ(files[0].substr(4, 4), "ftyp");
      EXPECT_LT(files[0].find("moov"), files[0].find("mdat"));
      // No time of writing: the movie header's creation and modification times are 0.
      const std::size_t mvhd = files[0].find("mvhd");
      ASSERT_NE(mvhd, std::string::npos);
      EXPECT_EQ(files[0].substr(mvhd + 8, 8), std::string(8, '\0'));
    }
  }
}

// In real time a picture refers to its page as last shown, as the drawing's pages
// and playback's loop come round: 28 rounds of six different pictures cost less
// than two first rounds in WebM (about 1.1 times one round) and less than four in
// MP4 (about 3.4: x264's fastest preset refines the dots a little each round),
// where without that reference each round costs about as much as the first; every
// frame still decodes to its picture. The WebM finds the page whatever the pace: in
// playback slowed to two frames a page (1.2), and with a picture left out now and
// then, the frame repeating the one before (1.5), where the frame six before is
// another page (13 and 6 times one round when the WebM referred to that frame).
TEST(VideoRecorder, InRealTimeAPictureOfAPageShownBeforeCostsLittle) {
  std::mt19937 random(11);
  std::array<Page, 6> pages{};
  for (Page& page : pages) {
    for (int k = 0; k < 800; ++k) {
      page[random() % page.size()] = static_cast<std::uint8_t>(1 + random() % 15);
    }
  }
  // Two seconds and a half, within the first keyframe's three seconds.
  constexpr std::int64_t kFrames = 168;
  struct Case {
    const char* what;
    std::int64_t frames_a_round;
    // The page the frame shows.
    std::int64_t (*page_of)(std::int64_t frame);
    bool mp4_too;
  };
  const Case cases[] = {
      {"a page a frame", 6, [](std::int64_t i) { return i % 6; }, true},
      {"two frames a page", 12, [](std::int64_t i) { return i / 2 % 6; }, false},
      {"every seventh picture left out", 6,
       [](std::int64_t i) { return (i % 7 == 3 ? i - 1 : i) % 6; }, false},
  };
  for (const Case& c : cases) {
    for (const Format& format : kFormats) {
      if (format.format == RecordingFormat::kMp4 && !c.mp4_too) continue;
      SCOPED_TRACE(std::string(c.what) + ", " + format.extension);
      std::size_t bytes[2] = {};
      for (const std::int64_t frames : {c.frames_a_round, kFrames}) {
        TempFolder folder;
        const std::string path = folder.file(std::string("loop.") + format.extension);
        std::string why;
        std::unique_ptr<VideoEncoder> encoder =
            testing::split(VideoEncoder::create(path, format.format, RecordingPace::kShowGoesOn),
                           why)
                .value_or(nullptr);
        ASSERT_TRUE(encoder) << why;
        ExpectedFrames expected;
        for (std::int64_t i = 0; i < frames; ++i) {
          const Page& page = pages[static_cast<std::size_t>(c.page_of(i))];
          ASSERT_TRUE(encoder->add(page, i)) << encoder->error();
          expected.add(page, i * kFrameNs);
        }
        ASSERT_TRUE(encoder->finish(frames)) << encoder->error();
        expect_video(path, format, expected, frames);
        bytes[frames == kFrames ? 1 : 0] = bytes_of(path).size();
      }
      std::printf("%s, %s: one round %zu bytes, %lld frames %zu\n", c.what, format.extension,
                  bytes[0], static_cast<long long>(kFrames), bytes[1]);
      const std::size_t rounds = format.format == RecordingFormat::kMp4 ? 4 : 2;
      EXPECT_LT(bytes[1], bytes[0] * rounds) << "one round " << bytes[0] << ", all " << bytes[1];
    }
  }
}

TEST(VideoRecorder, AFifoGetsAVideoThatPlaysWithoutSeeking) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    TempFolder folder;
    const std::string fifo = folder.file("show.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = bytes_of(fifo); });
    Page a{}, b{};
    a.fill(9);
    b.fill(12);
    StringTextOut err;
    {
      std::string why;
      std::unique_ptr<VideoRecorder> recorder =
          testing::split(VideoRecorder::create(fifo, format.format, RecordingPace::kShowWaits, err),
                         why)
              .value_or(nullptr);
      EXPECT_TRUE(recorder) << why;
      if (recorder) {
        recorder->picture(a, 0);
        recorder->picture(b, 100 * kFrameNs);
        recorder->finish(150 * kFrameNs);
      }
    }
    reader.join();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"show.fifo"});
    const std::string copy = folder.file(std::string("copy.") + format.extension);
    std::ofstream(copy, std::ios::binary) << received;
    ExpectedFrames expected;
    expected.add(a, 0);
    expected.add(b, 100 * kFrameNs);
    expect_video(copy, format, expected, 150, format.format == RecordingFormat::kMp4);
  }
}

// A FIFO whose reader takes nothing: the show neither waits for it once an end is
// asked for nor hangs at its end; the recording stops with one line.
TEST(VideoRecorder, AFifoNobodyReadsHoldsNeitherTheShowNorItsEnd) {
  for (const RecordingPace pace : {RecordingPace::kShowWaits, RecordingPace::kShowGoesOn}) {
    SCOPED_TRACE(pace == RecordingPace::kShowWaits ? "the show waiting" : "in real time");
    TempFolder folder;
    const std::string fifo = folder.file("show.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open for reading, and never read.
    int reader = -1;
    std::thread opener([&] { reader = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC); });
    StringTextOut err;
    std::string why;
    std::unique_ptr<VideoRecorder> recorder =
        testing::split(VideoRecorder::create(fifo, RecordingFormat::kMp4, pace, err), why)
            .value_or(nullptr);
    opener.join();
    ASSERT_TRUE(recorder) << why;
    // The end is asked for, as a signal would, once the FIFO has no room left (the
    // show may then be waiting for room in the encoder's queue), or once the show
    // has handed over all its pictures.
    std::atomic<bool> shown{false};
    std::thread signal([&] {
      const int probe = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      pollfd room{probe, POLLOUT, 0};
      while (!shown && ::poll(&room, 1, 0) == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(probe);
      request_end();
    });
    std::mt19937 random(9);
    Page page{};
    for (int i = 0; i < 400 && !end_requested(); ++i) {
      // Noise on a dark picture, new in every frame: the FIFO's room is gone within a
      // few frames, and what the encoder still has to do at the end (its look-ahead)
      // is seconds of work, not a minute on a loaded machine.
      page.fill(0);
      for (int k = 0; k < 1000; ++k) {
        page[random() % page.size()] = static_cast<std::uint8_t>(random() % 16);
      }
      recorder->picture(page, i * kFrameNs);
    }
    shown = true;
    signal.join();
    // The end gives the reader a grace (kEndWriteGraceNs) and then gives up on it:
    // finish returns although nothing is ever read, and says why. A finish that
    // waited for the reader would never return (ctest's timeout).
    recorder->finish(400 * kFrameNs);
    clear_end_request();
    EXPECT_TRUE(recorder->stopped());
    // In the program's words, not the connection's ("Connection timed out").
    const std::string stopped = "zeda: recording stopped: its reader took nothing\n";
    const std::string& text = err.text();
    EXPECT_TRUE(text == stopped ||
                text ==
                    "zeda: the video encoder cannot keep up; pictures are left out of the "
                    "recording\n" +
                        stopped)
        << text;
    ::close(reader);
  }
}

TEST(VideoRecorder, AnOlderFileStaysUntilTheVideoIsComplete) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    TempFolder folder;
    const std::string name = std::string("show.") + format.extension;
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << "older";
    StringTextOut err;
    std::string why;
    Page page{};
    page.fill(14);
    {
      // A show whose start failed: no picture, and the older file is kept.
      std::unique_ptr<VideoRecorder> recorder =
          testing::split(VideoRecorder::create(path, format.format, RecordingPace::kShowWaits, err),
                         why)
              .value_or(nullptr);
      ASSERT_TRUE(recorder) << why;
      recorder->finish(kFrameNs);
      EXPECT_FALSE(recorder->recording());
    }
    EXPECT_EQ(bytes_of(path), "older");
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
    {
      std::unique_ptr<VideoRecorder> recorder =
          testing::split(VideoRecorder::create(path, format.format, RecordingPace::kShowWaits, err),
                         why)
              .value_or(nullptr);
      ASSERT_TRUE(recorder) << why;
      recorder->picture(page, 0);
      recorder->picture(page, 5 * kFrameNs);
      EXPECT_EQ(bytes_of(path), "older");
      // Destroyed without finish(): completed at the last picture.
    }
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
    ExpectedFrames expected;
    expected.add(page, 0);
    expect_video(path, format, expected, 6);
  }
}

// The signals each thread of this process blocks, by thread: the SigBlk line of its
// status, a mask whose bit n - 1 stands for signal n.
std::vector<std::pair<long, unsigned long long>> blocked_by_thread() {
  std::vector<std::pair<long, unsigned long long>> found;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return found;
  while (const dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + entry->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigBlk:", 0) == 0) {
        found.emplace_back(std::atol(entry->d_name), std::stoull(line.substr(7), nullptr, 16));
      }
    }
  }
  ::closedir(tasks);
  return found;
}

// The threads the encoders start in their set-up (x264 starts them in avcodec_open2,
// on the thread that starts the recording) and the recorder's own take none of the
// program's signals, which must reach the thread that shows the pictures; that
// thread's mask is as it was.
TEST(VideoRecorder, ThreadsOfTheEncodersTakeNoSignal) {
  sigset_t none, before;
  sigemptyset(&none);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &none, &before), 0);
  const long self = ::syscall(SYS_gettid);
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    TempFolder folder;
    StringTextOut err;
    std::string why;
    std::unique_ptr<VideoRecorder> recorder =
        testing::split(VideoRecorder::create(folder.file(std::string("show.") + format.extension),
                                             format.format, RecordingPace::kShowWaits, err),
                       why)
            .value_or(nullptr);
    ASSERT_TRUE(recorder) << why;
    // Pictures that change as the show's do, a few dots at a time: the encoders' threads
    // are all there once they have taken a few, and cost little to encode.
    std::mt19937 random(1);
    Page page{};
    for (int i = 0; i < 20; ++i) {
      for (int k = 0; k < 300; ++k) {
        page[random() % page.size()] = static_cast<std::uint8_t>(random() % 16);
      }
      recorder->picture(page, i * kFrameNs);
    }
    const auto threads = blocked_by_thread();
    EXPECT_GE(threads.size(), 2u);
    for (const auto& [thread, blocked] : threads) {
      if (thread == self) {
        EXPECT_EQ(blocked, 0u) << "the showing thread's mask changed";
        continue;
      }
      for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCONT, SIGTTOU}) {
        EXPECT_NE(blocked & (1ULL << (signal_number - 1)), 0u)
            << "thread " << thread << " takes signal " << signal_number;
      }
    }
    recorder->finish(20 * kFrameNs);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(VideoRecorder, AWriteErrorStopsTheRecordingWithOneLineAndTheShowGoesOn) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.extension);
    testing::RecordingScreen screen;
    VirtualClock clock;
    Presenter presenter(screen, clock);
    std::string why;
    ASSERT_TRUE(testing::succeeded(presenter.open()));
    StringTextOut err;
    std::unique_ptr<VideoRecorder> recorder =
        testing::split(
            VideoRecorder::create("/dev/full", format.format, RecordingPace::kShowWaits, err), why)
            .value_or(nullptr);
    if (!recorder) {
      // The header alone can fill the device's buffer: then the start is refused.
      EXPECT_EQ(why, std::strerror(ENOSPC));
      continue;
    }
    presenter.add_sink(recorder.get());
    std::mt19937 random(4);
    Page page{};
    for (int i = 0; i < 200; ++i) {
      for (std::uint8_t& pixel : page) pixel = static_cast<std::uint8_t>(random() % 16);
      presenter.show(page);
    }
    recorder->finish(clock.now_ns());
    EXPECT_EQ(screen.shown.size(), 200u);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(err.text(), std::string("zeda: recording stopped: ") + std::strerror(ENOSPC) + "\n");
  }
}

// With the pictures on the screen in real time, a recorder that cannot keep up
// leaves pictures out and says so once; the video still has every frame, each
// showing a picture of its time or one shown before it.
TEST(VideoRecorder, InRealTimePicturesWithoutRoomAreLeftOutAndSaidOnce) {
  TempFolder folder;
  const std::string path = folder.file("show.mp4");
  std::vector<Page> pictures(600);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::mt19937 random(static_cast<unsigned>(i));
    for (std::uint8_t& pixel : pictures[i]) pixel = static_cast<std::uint8_t>(random() % 16);
  }
  StringTextOut err;
  {
    std::string why;
    std::unique_ptr<VideoRecorder> recorder =
        testing::split(
            VideoRecorder::create(path, RecordingFormat::kMp4, RecordingPace::kShowGoesOn, err),
            why)
            .value_or(nullptr);
    ASSERT_TRUE(recorder) << why;
    // Far faster than any encoder: 600 whole pictures of noise in a moment.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      recorder->picture(pictures[i], static_cast<std::int64_t>(i) * kFrameNs);
    }
    recorder->finish(static_cast<std::int64_t>(pictures.size()) * kFrameNs);
  }
  EXPECT_EQ(err.text(),
            "zeda: the video encoder cannot keep up; pictures are left out of the recording\n");
  DecodedVideo video(path);
  ASSERT_TRUE(video.ok()) << video.why();
  std::int64_t frames = 0, index = 0;
  double off_grid_us = 0;
  std::size_t shown = 0;  // the picture of the frame before
  std::size_t distinct = 0;
  Page sampled{};
  // Noise is no line art: a frame is taken as its picture when most pixels agree.
  auto agreement = [&](std::size_t i) {
    return std::inner_product(sampled.begin(), sampled.end(), pictures[i].begin(), 0, std::plus<>(),
                              std::equal_to<>());
  };
  while (video.next(index, off_grid_us, sampled)) {
    ASSERT_EQ(index, frames);
    std::size_t found = shown;
    while (found <= static_cast<std::size_t>(frames) && agreement(found) < 48'000) ++found;
    ASSERT_LE(found, static_cast<std::size_t>(frames))
        << "frame " << frames << " shows no picture up to its time";
    if (found != shown) ++distinct;
    shown = found;
    ++frames;
  }
  EXPECT_EQ(frames, 600);
  EXPECT_LT(distinct, 600u);
  // About a queue's worth got in; noise encoded at the real-time settings can lose a
  // picture's likeness now and then, so the bound leaves room.
  EXPECT_GE(distinct, VideoRecorder::kQueuedPictures / 2);
}
}  // namespace
}  // namespace zeda
