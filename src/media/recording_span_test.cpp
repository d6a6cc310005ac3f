// SPDX-License-Identifier: MIT
#include "media/recording_span.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "media/gif_recorder.h"
#include "pc/presenter.h"
#include "show/show.h"
#include "testing/result_support.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::BlankScreen;
using testing::ScriptedKeys;
using testing::StringTextOut;
using testing::TempFolder;

constexpr std::int64_t kRefresh = Presenter::kRefreshNs;

// A recording that keeps what it is given, to be looked at.
class KeptRecording final : public Recording {
 public:
  struct Given {
    Page page;
    std::int64_t ns;
  };
  void picture(const Page& page, std::int64_t shown_ns) override {
    if (!finished) given.push_back({page, shown_ns});
  }
  void finish(std::int64_t end_ns) override {
    if (finished) return;
    finished = true;
    finished_at = end_ns;
  }
  bool recording() const override { return !finished; }
  bool stopped() const override { return false; }
  void keep_every_picture() override { keeps_every_picture = true; }
  void finish_now() noexcept override { finish(given.empty() ? 0 : given.back().ns); }

  std::vector<Given> given;
  bool finished = false;
  std::int64_t finished_at = -1;
  bool keeps_every_picture = false;
};

// A picture with `count` lit pixels (colour `colour`) from the top left on.
Page picture_of(int count, std::uint8_t colour = 9) {
  Page page{};
  std::fill_n(page.begin(), count, colour);
  return page;
}

TEST(LitStart, TheRecordingStartsAtTheFirstPictureWithALitPixel) {
  struct Case {
    std::vector<int> lit_pixels;  // of each picture, shown one refresh apart
    std::size_t first_kept;       // the index of the first picture passed on
  };
  const Case cases[] = {
      {{0, 0, 0, 1, 0, 5}, 3},  // dark pictures after the first lit one stay
      {{2, 0, 3}, 0},
      {{0, 64000}, 1},
  };
  for (const Case& c : cases) {
    auto kept = std::make_unique<KeptRecording>();
    KeptRecording& inner = *kept;
    StringTextOut err;
    LitStart lit(std::move(kept), err);
    for (std::size_t i = 0; i < c.lit_pixels.size(); ++i) {
      lit.picture(picture_of(c.lit_pixels[i]), 1000 + static_cast<std::int64_t>(i) * kRefresh);
    }
    lit.finish(1000 + 10 * kRefresh);
    ASSERT_EQ(inner.given.size(), c.lit_pixels.size() - c.first_kept);
    for (std::size_t i = 0; i < inner.given.size(); ++i) {
      EXPECT_EQ(inner.given[i].page, picture_of(c.lit_pixels[c.first_kept + i]));
      EXPECT_EQ(inner.given[i].ns, 1000 + static_cast<std::int64_t>(c.first_kept + i) * kRefresh);
    }
    EXPECT_EQ(inner.finished_at, 1000 + 10 * kRefresh);
    EXPECT_FALSE(lit.stopped());
    EXPECT_EQ(err.text(), "");
  }
}

TEST(LitStart, AShowThatNeverLitAPixelRecordsNothingAndSaysSo) {
  auto kept = std::make_unique<KeptRecording>();
  KeptRecording& inner = *kept;
  StringTextOut err;
  LitStart lit(std::move(kept), err);
  for (int i = 0; i < 5; ++i) lit.picture(Page{}, i * kRefresh);
  lit.finish(5 * kRefresh);
  EXPECT_TRUE(inner.given.empty());
  EXPECT_TRUE(inner.finished);
  EXPECT_TRUE(lit.stopped());
  EXPECT_EQ(err.text(), "zeda: nothing was recorded: the show ended before it lit a pixel\n");
}

// Shows three pictures of the drawing, then playback from `start_ns`: the pages
// 1 to 6 and page 1 again, each `pace` refreshes after the one before.
void play_loop(PlaybackLoop& loop, std::int64_t start_ns, int pace) {
  for (int i = 0; i < 3; ++i) loop.picture(picture_of(100 + i), start_ns - (3 - i) * kRefresh);
  loop.picture(picture_of(1), start_ns);
  loop.playback_began();
  for (int page = 2; page <= 7; ++page) {
    loop.picture(picture_of(page <= 6 ? page : 1), start_ns + (page - 1) * pace * kRefresh);
  }
}

TEST(PlaybackLoop, AGifGetsTheSixPagesOnceEachAtLeastOneSlotLong) {
  struct Case {
    int pace;                 // refreshes between pages
    std::int64_t picture_ns;  // each picture's length in the GIF
  };
  const Case cases[] = {
      {1, GifRecorder::kSlotNs},  // 70 pages a second: the GIF's fastest, 50
      {2, 2 * kRefresh},          // 35 a second, as shown
      {5, 5 * kRefresh},
  };
  for (const Case& c : cases) {
    auto kept = std::make_unique<KeptRecording>();
    KeptRecording& inner = *kept;
    StringTextOut err;
    PlaybackLoop loop(std::move(kept), RecordingFormat::kGif, 10, err);
    play_loop(loop, 5'000'000'000, c.pace);
    ASSERT_EQ(inner.given.size(), 6u) << c.pace;
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(inner.given[i].page, picture_of(i + 1));
      EXPECT_EQ(inner.given[i].ns, i * c.picture_ns);
    }
    // The last picture lasts until the first would come again.
    EXPECT_EQ(inner.finished_at, 6 * c.picture_ns);
    EXPECT_FALSE(loop.recording());
    EXPECT_FALSE(loop.stopped());
    EXPECT_EQ(err.text(), "");
  }
}

TEST(PlaybackLoop, AVideoGetsWholeLoopsAlongsideTheShowAndEndsWithoutIt) {
  auto kept = std::make_unique<KeptRecording>();
  KeptRecording& inner = *kept;
  StringTextOut err;
  PlaybackLoop loop(std::move(kept), RecordingFormat::kMp4, 1, err);
  const std::int64_t start = 2'000'000'000;
  const std::int64_t period = 6 * kRefresh;
  play_loop(loop, start, 1);
  // The loop so far, and the first picture of the next one, which was shown.
  EXPECT_EQ(inner.given.size(), 7u);
  // Later pictures of the show bring the video's time on; what they show is not used.
  loop.picture(picture_of(500), start + 3 * period);
  EXPECT_EQ(inner.given.size(), 19u);
  EXPECT_TRUE(loop.recording());
  // One second at 70 pages a second is 11.7 loops: twelve.
  loop.picture(picture_of(500), start + 12 * period);
  ASSERT_EQ(inner.given.size(), 72u);
  EXPECT_TRUE(inner.finished);
  EXPECT_EQ(inner.finished_at, 12 * period);
  EXPECT_FALSE(loop.recording());
  for (std::size_t k = 0; k < inner.given.size(); ++k) {
    EXPECT_EQ(inner.given[k].page, picture_of(static_cast<int>(k % 6) + 1)) << k;
    EXPECT_EQ(inner.given[k].ns, static_cast<std::int64_t>(k) * kRefresh) << k;
  }
  EXPECT_FALSE(inner.keeps_every_picture);

  // A show that ends first gives the rest at once, the show waiting for them.
  auto early = std::make_unique<KeptRecording>();
  KeptRecording& cut = *early;
  PlaybackLoop short_show(std::move(early), RecordingFormat::kWebm, 2, err);
  play_loop(short_show, start, 1);
  short_show.finish(start + period);
  EXPECT_TRUE(cut.keeps_every_picture);
  EXPECT_EQ(cut.given.size(), 24u * 6);  // 2 s: 23.3 loops
  EXPECT_EQ(cut.finished_at, 24 * period);
  EXPECT_FALSE(short_show.stopped());
  EXPECT_EQ(err.text(), "");
}

TEST(PlaybackLoop, AShowThatEndsBeforeOneLoopRecordsNothingAndSaysSo) {
  for (int shown : {0, 3, 6}) {
    auto kept = std::make_unique<KeptRecording>();
    KeptRecording& inner = *kept;
    StringTextOut err;
    PlaybackLoop loop(std::move(kept), RecordingFormat::kMp4, 10, err);
    loop.picture(picture_of(1), 0);
    if (shown > 0) loop.playback_began();
    for (int i = 1; i < shown; ++i) loop.picture(picture_of(i + 1), i * kRefresh);
    loop.finish(10 * kRefresh);
    EXPECT_TRUE(inner.given.empty()) << shown;
    EXPECT_TRUE(inner.finished);
    EXPECT_TRUE(loop.stopped());
    EXPECT_EQ(err.text(),
              "zeda: nothing was recorded: the show ended before one loop of its playback\n");
  }
}

// Tells the recording when playback begins: at the show's first busy wait.
class PlaybackHook final : public ServiceTrace {
 public:
  explicit PlaybackHook(Recording& recording) : recording_(recording) {}
  void on_busy_wait(Extended) override {
    if (!began_) recording_.playback_began();
    began_ = true;
  }

 private:
  Recording& recording_;
  bool began_ = false;
};

// The pictures of a GIF, each composited over the ones before, and their delays.
struct GifPictures {
  std::vector<Page> pictures;
  std::vector<int> delays_cs;
};

GifPictures read_gif(const std::string& path) {
  GifPictures read;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  if (gif == nullptr) return read;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  Page canvas{};
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock control{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    for (int row = 0; row < d.Height; ++row) {
      for (int column = 0; column < d.Width; ++column) {
        const GifByteType pixel = image.RasterBits[row * d.Width + column];
        if (pixel != control.TransparentColor) {
          canvas[static_cast<std::size_t>((d.Top + row) * kColumns + d.Left + column)] = pixel;
        }
      }
    }
    read.pictures.push_back(canvas);
    read.delays_cs.push_back(control.DelayTime);
  }
  DGifCloseFile(gif, nullptr);
  return read;
}

// The whole batch run (3456 keys) recorded through `span` into `path`; returns the
// show's pages 1 to 6 at its end.
std::vector<Page> record_whole_run(const std::string& path, const RecordingSpan& span,
                                   StringTextOut& err) {
  Result<std::unique_ptr<GifRecorder>> created = GifRecorder::create(path, err);
  EXPECT_TRUE(testing::succeeded(created));
  std::unique_ptr<Recording> recording =
      keep_span(created ? std::move(created).value() : nullptr, RecordingFormat::kGif, span, err);
  BlankScreen screen;
  VirtualClock clock;
  ScriptedKeys keys;
  for (int i = 0; i < 3456; ++i) keys.keys.push_back(KeyString("x"));
  NullTextOut out;
  const std::unique_ptr<Show> show =
      make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  show->presenter.add_sink(recording.get());
  PlaybackHook hook(*recording);
  show->services.add_trace(&hook);
  show->run();
  recording->finish(clock.now_ns());
  std::vector<Page> pages;
  for (int page = 1; page <= 6; ++page) pages.push_back(show->display.page(page));
  return pages;
}

TEST(RecordingSpan, TheWholeShowsLoopAsAGifIsItsSixPagesInOrder) {
  TempFolder folder;
  StringTextOut err;
  const std::string path = folder.file("loop.gif");
  const std::vector<Page> pages = record_whole_run(path, {.loop_only = true}, err);
  EXPECT_EQ(err.text(), "");
  const GifPictures gif = read_gif(path);
  ASSERT_EQ(gif.pictures.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(gif.pictures[i], pages[i]) << "picture " << i;
    // 70 pages a second, at the GIF's fastest.
    EXPECT_EQ(gif.delays_cs[i], 2) << "picture " << i;
  }
  // The pages differ from one to the next, so the loop moves, the last into the first.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_NE(pages[i], pages[(i + 1) % 6]) << i;
}

TEST(RecordingSpan, TheWholeShowSkippingItsDarkStartBeginsLit) {
  TempFolder folder;
  StringTextOut err;
  const std::string whole = folder.file("whole.gif");
  const std::string trimmed = folder.file("trimmed.gif");
  record_whole_run(whole, {}, err);
  record_whole_run(trimmed, {.skip_dark_start = true}, err);
  EXPECT_EQ(err.text(), "");
  const GifPictures all = read_gif(whole);
  const GifPictures lit = read_gif(trimmed);
  ASSERT_FALSE(all.pictures.empty());
  ASSERT_FALSE(lit.pictures.empty());
  const auto lit_pixels = [](const Page& page) {
    return std::count_if(page.begin(), page.end(), [](std::uint8_t c) { return c != 0; });
  };
  EXPECT_EQ(lit_pixels(all.pictures.front()), 0) << "the show no longer starts dark";
  EXPECT_GT(lit_pixels(lit.pictures.front()), 0);
  // The trimmed recording is the whole one less its dark start (the GIF's grid
  // starts with its first picture, so the two sample the show a little apart).
  const auto first_lit = std::find_if(all.pictures.begin(), all.pictures.end(),
                                      [&](const Page& page) { return lit_pixels(page) > 0; });
  ASSERT_NE(first_lit, all.pictures.end());
  EXPECT_EQ(lit.pictures.back(), all.pictures.back());
  int dark_cs = 0;
  for (auto it = all.pictures.begin(); it != first_lit; ++it) {
    dark_cs += all.delays_cs[static_cast<std::size_t>(it - all.pictures.begin())];
  }
  const auto total = [](const GifPictures& gif) {
    int cs = 0;
    for (int delay : gif.delays_cs) cs += delay;
    return cs;
  };
  EXPECT_NEAR(total(lit), total(all) - dark_cs, 2);
  // The waves come in from beyond the edges: about four seconds of black.
  EXPECT_GT(dark_cs, 300);
  EXPECT_LT(dark_cs, 600);
}

}  // namespace
}  // namespace zeda
