// SPDX-License-Identifier: MIT
#include "media/gif_recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/program_end.h"
#include "testing/result_support.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::ScriptedKeys;
using testing::StringTextOut;
using testing::WholeRun;

// Tests that record pictures to a GIF, decode the file with giflib and compare it with what was
// shown. Most recordings go through record_and_check(), which feeds a list of timed pictures to a
// recorder, finishes it, plays the decoded frames back onto a canvas and replays the same list
// against that canvas slot by slot. Other tests break the recording on purpose: a full device, a
// file-size limit, a path that cannot be opened, or signals that interrupt slow writes. The
// recorder has to be finished or destroyed before its file is decoded, because only then is the
// GIF complete under its name.
constexpr std::int64_t kMs = 1'000'000;

// A file name in a fresh temporary folder, removed with its folder at the end.
class TempGif {
 public:
  // Only the folder is made here, not the file, so a recorder finds the name free unless the test
  // puts an older file there first. mkdtemp() writes the chosen name into the pattern, which is
  // why that is a local array and not a string literal.
  TempGif() {
    char pattern[] = "/tmp/zeda-gif-XXXXXX";
    if (char* made = ::mkdtemp(pattern)) folder_ = made;
    path_ = folder_ + "/show.gif";
  }
  // rmdir() removes only an empty folder, so the file goes first, and a test that puts anything
  // else in the folder has to remove it itself.
  ~TempGif() {
    std::remove(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  const std::string& path() const { return path_; }
  // A file that cannot be opened reads as an empty string.
  std::string bytes() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::string folder_;
  std::string path_;
};

// A failed creation is recorded with its reason, but EXPECT does not end the test: the caller gets
// a null pointer and has to check it before use.
std::unique_ptr<GifRecorder> make_recorder(const std::string& path, TextOut& err) {
  std::string why;
  std::unique_ptr<GifRecorder> recorder =
      testing::split(GifRecorder::create(path, err), why).value_or(nullptr);
  EXPECT_TRUE(recorder) << why;
  return recorder;
}

// A written file decoded with giflib, played back by compositing its frames the
// way a player does with disposal 1: each frame's opaque pixels over the picture.
class DecodedGif {
 public:
  explicit DecodedGif(const std::string& path) {
    int error = 0;
    gif_ = DGifOpenFileName(path.c_str(), &error);
    if (!gif_) {
      why_ = GifErrorString(error);
      return;
    }
    // Reads the whole file into memory, so the frames stay available after the file itself has
    // been removed.
    if (DGifSlurp(gif_) != GIF_OK) {
      why_ = GifErrorString(gif_->Error);
      return;
    }
    for (int i = 0; i < gif_->ImageCount; ++i) {
      GraphicsControlBlock control{};
      // Giflib returns an error for a frame without a graphics control block. Such a frame leaves
      // ok_ false, because its start time and transparency would be unknown.
      if (DGifSavedExtensionToGCB(gif_, i, &control) != GIF_OK) {
        why_ = "frame " + std::to_string(i) + " has no graphics control";
        return;
      }
      // A frame starts when the delays before it have run out: delays of 100 and 43 give starts of
      // 0 and 100 and a total of 143.
      start_cs_.push_back(total_cs_);
      total_cs_ += control.DelayTime;
      controls_.push_back(control);
    }
    ok_ = true;
  }
  ~DecodedGif() {
    // Null when the file could not be opened; a file that opened but failed to decode is still
    // closed here.
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  DecodedGif(const DecodedGif&) = delete;
  DecodedGif& operator=(const DecodedGif&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  GifFileType* gif() const { return gif_; }
  int frames() const { return static_cast<int>(controls_.size()); }
  const GraphicsControlBlock& control(int i) const { return controls_[i]; }
  std::int64_t total_cs() const { return total_cs_; }

  // The picture shown at `cs` centiseconds from the start; calls go forward in time.
  const Page& at(std::int64_t cs) {
    while (next_ < frames() && start_cs_[next_] <= cs) draw(next_++);
    // The canvas holds every frame drawn so far and is never cleared, so asking for an earlier
    // time would still give the later picture. The reference is to the canvas itself, which the
    // next call may change.
    return canvas_;
  }

 private:
  void draw(int i) {
    const SavedImage& image = gif_->SavedImages[i];
    const GifImageDesc& d = image.ImageDesc;
    // For an opaque frame this is NO_TRANSPARENT_COLOR, which is -1 and equals no pixel byte, so
    // each of its pixels is drawn.
    const int transparent = controls_[i].TransparentColor;
    for (int row = 0; row < d.Height; ++row) {
      for (int column = 0; column < d.Width; ++column) {
        const GifByteType pixel = image.RasterBits[row * d.Width + column];
        if (pixel == transparent) continue;
        // The frame's own rows and columns are shifted by its top left corner, since a later frame
        // covers only the rectangle that changed.
        canvas_[(d.Top + row) * kColumns + d.Left + column] = pixel;
      }
    }
  }

  GifFileType* gif_ = nullptr;
  bool ok_ = false;
  std::string why_;
  std::vector<GraphicsControlBlock> controls_;
  std::vector<std::int64_t> start_cs_;
  std::int64_t total_cs_ = 0;
  // The first frame not yet drawn; it only moves forward.
  int next_ = 0;
  Page canvas_{};
};

// Checks pictures against a decoded recording as they are shown again: on the
// 20 ms grid from the first picture, the recording must show, at the start of every
// slot, the last picture shown within that slot (or before it, when none was).
class ShownChecker final : public PictureSink {
 public:
  explicit ShownChecker(DecodedGif& gif) : gif_(gif) {}

  void picture(const Page& page, std::int64_t shown_ns) override {
    if (!any_) {
      any_ = true;
      first_ns_ = shown_ns;
    }
    // The slots before this picture's are complete now and are compared while latest_ still holds
    // the previous picture. With pictures at 0 and 45 ms, the second falls in slot 2, so slots 0
    // and 1 are checked against the first picture. Setting latest_ before the loop would compare
    // them with the wrong one.
    const std::int64_t slot = (shown_ns - first_ns_) / GifRecorder::kSlotNs;
    while (slot_ < slot) check_slot(slot_++);
    latest_ = page;
    last_ns_ = shown_ns;
  }

  // The end of the run: the last slot, and the picture the recording ends on.
  void end() {
    // picture() leaves the current slot unchecked, as another picture could still replace the one
    // standing for it. At the end none can.
    check_slot(slot_);
    // Every frame has started by the total time, so this draws whatever is left, including frames
    // that only carry on a long delay.
    EXPECT_EQ(gif_.at(gif_.total_cs()), latest_) << "the recording ends on another picture";
  }

  std::int64_t slots_checked() const { return slots_checked_; }
  std::int64_t first_ns() const { return first_ns_; }
  std::int64_t last_ns() const { return last_ns_; }

 private:
  void check_slot(std::int64_t slot) {
    ++slots_checked_;
    // A slot of 20 ms is 2 cs, so slot 50 is looked up at 100 cs. Only the first three mismatches
    // are reported, because one wrong frame can spoil many slots after it.
    if (gif_.at(slot * 2) != latest_ && ++mismatches_ <= 3) {
      ADD_FAILURE() << "the recording at " << slot * 2 << " cs is not the picture shown then";
    }
  }

  DecodedGif& gif_;
  bool any_ = false;
  std::int64_t first_ns_ = 0;
  std::int64_t last_ns_ = 0;
  // The slot that latest_ stands for so far, not yet checked.
  std::int64_t slot_ = 0;
  std::int64_t slots_checked_ = 0;
  int mismatches_ = 0;
  Page latest_{};
};

// A picture and the time it is shown; lists of these run forward in time.
struct Shown {
  Page page;
  std::int64_t ns;
};

// An ASSERT in here returns from this function only, so callers have to check gif.ok() again
// before they use the frames.
void expect_well_formed(const std::string& path, DecodedGif& gif) {
  ASSERT_TRUE(gif.ok()) << gif.why();
  std::ifstream in(path, std::ios::binary);
  std::string head(6, '\0');
  in.read(head.data(), 6);
  EXPECT_EQ(head, "GIF89a");

  GifFileType* g = gif.gif();
  EXPECT_EQ(g->SWidth, kColumns);
  EXPECT_EQ(g->SHeight, kRows);
  ASSERT_NE(g->SColorMap, nullptr);
  ASSERT_EQ(g->SColorMap->ColorCount, 16);
  for (int i = 0; i < 16; ++i) {
    const GifColorType c = g->SColorMap->Colors[i];
    // Puts the three bytes back together as 0xRRGGBB, the layout in which the recorder takes them
    // from kPalette.
    EXPECT_EQ(static_cast<std::uint32_t>(c.Red << 16 | c.Green << 8 | c.Blue), kPalette[i])
        << "colour " << i;
  }
  ASSERT_GT(gif.frames(), 0);

  // The loop block comes before the first frame: NETSCAPE2.0, sub-block 1, count 0.
  const SavedImage& first = g->SavedImages[0];
  bool loops = false;
  // Giflib keeps the application name and the data that follows it as two neighbouring blocks, the
  // second marked as a continuation, so they are looked for in pairs. The bound leaves room for
  // the second of a pair.
  for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
    const ExtensionBlock& app = first.ExtensionBlocks[i];
    const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
    loops = loops || (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                      std::string(reinterpret_cast<char*>(app.Bytes), 11) == "NETSCAPE2.0" &&
                      data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 &&
                      data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0);
  }
  EXPECT_TRUE(loops) << "no loop-forever block before the first frame";

  // The first frame has no earlier picture to be drawn over, so it must cover the whole screen; a
  // null colour map means that it uses the global one.
  const GifImageDesc& whole = first.ImageDesc;
  EXPECT_EQ(whole.Left, 0);
  EXPECT_EQ(whole.Top, 0);
  EXPECT_EQ(whole.Width, kColumns);
  EXPECT_EQ(whole.Height, kRows);
  EXPECT_EQ(whole.ColorMap, nullptr);
  for (int i = 0; i < gif.frames(); ++i) {
    EXPECT_GE(gif.control(i).DelayTime, 2) << "frame " << i;
    EXPECT_EQ(gif.control(i).DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
  }
}

// Records `shown`, ends at `end_ns`, and checks the file against what was shown.
void record_and_check(const std::vector<Shown>& shown, std::int64_t end_ns,
                      std::unique_ptr<DecodedGif>* decoded = nullptr) {
  TempGif file;
  StringTextOut err;
  {
    // The recorder lives only in this block; its destructor finds the recording finished and adds
    // nothing.
    std::unique_ptr<GifRecorder> recorder = make_recorder(file.path(), err);
    ASSERT_TRUE(recorder);
    for (const Shown& s : shown) recorder->picture(s.page, s.ns);
    recorder->finish(end_ns);
    EXPECT_FALSE(recorder->stopped());
  }
  EXPECT_EQ(err.text(), "");
  auto decoded_gif = std::make_unique<DecodedGif>(file.path());
  DecodedGif& gif = *decoded_gif;
  expect_well_formed(file.path(), gif);
  // The failure is already reported by then, and there are no usable frames to compare.
  if (!gif.ok()) return;
  // The same pictures at the same times go through the checker, which works out the expected slots
  // separately from the recorder.
  ShownChecker checker(gif);
  for (const Shown& s : shown) checker.picture(s.page, s.ns);
  checker.end();
  // The recording lasts as long as the pictures were shown, to within one frame.
  const std::int64_t shown_ns = end_ns - shown.front().ns;
  // The end is rounded to a centisecond, and the last frame is raised to 2 cs if it would be
  // shorter. Sixty pictures 33 ms apart with an end 1 ms after the last make 1948 ms, or 195 cs.
  // The last slot starts at 194 cs, so its frame is raised to 2 cs and the total is 196 cs, 12 ms
  // too long.
  EXPECT_LE(std::abs(gif.total_cs() * GifRecorder::kCentisecondNs - shown_ns), GifRecorder::kSlotNs)
      << gif.total_cs() << " cs recorded for " << shown_ns << " ns shown";
  // The temporary file goes when this function returns, but the decoded frames are already in
  // memory.
  if (decoded) *decoded = std::move(decoded_gif);
}

// Pictures that change a few random pixels each, at `interval_ns`.
std::vector<Shown> changing_pictures(int count, std::int64_t interval_ns, unsigned seed) {
  // A fixed seed gives the same pictures on every run.
  std::mt19937 random(seed);
  std::vector<Shown> shown;
  // Kept from one picture to the next, so that each differs from the one before in at most 40
  // pixels.
  Page page{};
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 40; ++k) {
      page[random() % page.size()] = static_cast<std::uint8_t>(random() % 16);
    }
    // Starts at 5 ms rather than 0, so that a grid counted from time zero instead of from the
    // first picture would show up.
    shown.push_back({page, 5 * kMs + i * interval_ns});
  }
  return shown;
}

TEST(GifRecorder, SeventyPicturesASecondKeepEveryDelayAtTwoCentiseconds) {
  // There are 140 pictures for 100 slots, so some slots receive two, and only the later one may
  // become a frame.
  const std::vector<Shown> shown = changing_pictures(140, Presenter::kRefreshNs, 1);
  std::unique_ptr<DecodedGif> gif;
  record_and_check(shown, shown.back().ns + Presenter::kRefreshNs, &gif);
  ASSERT_TRUE(gif && gif->ok());
  // Two seconds on a 20 ms grid: one frame per slot, every slot holding a change.
  EXPECT_EQ(gif->frames(), 100);
}

TEST(GifRecorder, SampledPicturesMatchAcrossRatesAndEnds) {
  struct Case {
    const char* name;
    std::int64_t interval_ns;
    std::int64_t end_after_ns;  // after the last picture
  };
  // Each case puts the pictures on the grid differently: slots left without a new picture, exactly
  // one in each slot, or now and then two. The ends cover a last frame that is too short, one that
  // is held for two seconds, and one that has to be rounded.
  const Case cases[] = {
      {"slower than the grid", 33 * kMs, 1 * kMs}, {"exactly the grid", 20 * kMs, 20 * kMs},
      {"just under the grid", 19 * kMs, 3 * kMs},  {"an end long after", 45 * kMs, 2'000 * kMs},
      {"an end off the grid", 14 * kMs, 27 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Shown> shown = changing_pictures(60, c.interval_ns, 2);
    record_and_check(shown, shown.back().ns + c.end_after_ns);
  }
}

TEST(GifRecorder, UnchangedPicturesLengthenThePreviousFrame) {
  Page a{}, b{};
  b[100] = 12;
  std::vector<Shown> shown;
  for (int i = 0; i < 70; ++i) shown.push_back({a, i * Presenter::kRefreshNs});
  shown.push_back({b, 70 * Presenter::kRefreshNs});
  for (int i = 71; i < 100; ++i) shown.push_back({b, i * Presenter::kRefreshNs});
  std::unique_ptr<DecodedGif> gif;
  record_and_check(shown, 100 * Presenter::kRefreshNs, &gif);
  ASSERT_TRUE(gif && gif->ok());
  ASSERT_EQ(gif->frames(), 2);
  // b is shown at 1000 ms, in the slot that starts at 1000 ms.
  EXPECT_EQ(gif->control(0).DelayTime, 100);
  // The recording ends after 100 refreshes, about 1428.6 ms, which rounds to 143 cs; the first
  // frame took 100 of them.
  EXPECT_EQ(gif->control(1).DelayTime, 43);
  // The second frame is the one changed pixel.
  const GifImageDesc& d = gif->gif()->SavedImages[1].ImageDesc;
  EXPECT_EQ(d.Left, 100);
  EXPECT_EQ(d.Top, 0);
  EXPECT_EQ(d.Width, 1);
  EXPECT_EQ(d.Height, 1);
}

TEST(GifRecorder, ChangesTakeTheirBoundingRectangleAndAnUnusedTransparentColour) {
  Page a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i % 7);
  // Sixteen neighbouring pixels that hold each colour once, shifted by one, so that the third
  // picture can change all of them and use every colour again.
  for (int i = 0; i < 16; ++i) a[100 * kColumns + 10 + i] = static_cast<std::uint8_t>((i + 1) % 16);
  Page b = a;
  b[10 * kColumns + 20] = 15;   // top left of the change
  b[30 * kColumns + 200] = 14;  // bottom right
  b[20 * kColumns + 50] = 3;
  Page c = b;
  for (int i = 0; i < 16; ++i) c[100 * kColumns + 10 + i] = static_cast<std::uint8_t>(i);
  std::vector<Shown> shown = {{a, 0}, {b, 40 * kMs}, {c, 80 * kMs}};
  std::unique_ptr<DecodedGif> gif;
  record_and_check(shown, 200 * kMs, &gif);
  ASSERT_TRUE(gif && gif->ok());
  ASSERT_EQ(gif->frames(), 3);
  EXPECT_EQ(gif->control(0).TransparentColor, NO_TRANSPARENT_COLOR);
  const GifImageDesc& d = gif->gif()->SavedImages[1].ImageDesc;
  EXPECT_EQ(d.Left, 20);
  EXPECT_EQ(d.Top, 10);
  // Columns 20 to 200 and rows 10 to 30, both ends included: 200 - 20 + 1 = 181 and 30 - 10 + 1 =
  // 21.
  EXPECT_EQ(d.Width, 181);
  EXPECT_EQ(d.Height, 21);
  const int transparent = gif->control(1).TransparentColor;
  EXPECT_NE(transparent, NO_TRANSPARENT_COLOR);
  // A changed pixel in the transparent colour would not be drawn, so none of the new colours may
  // be chosen.
  EXPECT_NE(transparent, 15);
  EXPECT_NE(transparent, 14);
  EXPECT_NE(transparent, 3);
  // A change that uses all 16 colours is opaque.
  EXPECT_EQ(gif->control(2).TransparentColor, NO_TRANSPARENT_COLOR);
  EXPECT_EQ(gif->gif()->SavedImages[2].ImageDesc.Width, 16);
}

TEST(GifRecorder, ADelayBeyondOneFrameContinuesOnTransparentFrames) {
  Page a{}, b{};
  b[5] = 9;
  // Twenty minutes on one picture: more than the 655.35 s one frame can carry.
  const std::int64_t twenty_minutes = 1'200'000 * kMs;
  std::vector<Shown> shown = {{a, 0}, {b, twenty_minutes}};
  std::unique_ptr<DecodedGif> gif;
  // The first picture lasts 120,000 cs, written as 65,535 and 54,465. The second lasts 65,536 cs,
  // one more than a frame can carry. Taking 65,535 first would leave a frame of 1 cs, so it is
  // split into 65,534 and 2.
  record_and_check(shown, twenty_minutes + 655'360 * kMs, &gif);
  ASSERT_TRUE(gif && gif->ok());
  EXPECT_EQ(gif->total_cs(), 120'000 + 65'536);
  for (int i = 0; i < gif->frames(); ++i) EXPECT_LE(gif->control(i).DelayTime, 0xFFFF);
}

TEST(GifRecorder, AnOlderFileStaysUntilTheRecordingIsComplete) {
  TempGif file;
  {
    std::ofstream older(file.path(), std::ios::binary);
    older << "older";
  }
  StringTextOut err;
  {
    // A show whose start failed: no picture, and nothing replaces the older file.
    std::unique_ptr<GifRecorder> recorder = make_recorder(file.path(), err);
    ASSERT_TRUE(recorder);
    // No picture has arrived, so finish() drops the new file instead of putting it in place.
    recorder->finish(100 * kMs);
    EXPECT_FALSE(recorder->recording());
  }
  EXPECT_EQ(file.bytes(), "older");
  const std::vector<Shown> shown = changing_pictures(5, 30 * kMs, 6);
  {
    std::unique_ptr<GifRecorder> recorder = make_recorder(file.path(), err);
    ASSERT_TRUE(recorder);
    for (const Shown& s : shown) recorder->picture(s.page, s.ns);
    // The new recording takes over the name only when finish() closes it, so the older content can
    // still be read here.
    EXPECT_EQ(file.bytes(), "older");
    recorder->finish(shown.back().ns + 30 * kMs);
  }
  EXPECT_EQ(err.text(), "");
  DecodedGif gif(file.path());
  expect_well_formed(file.path(), gif);
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.at(gif.total_cs()), shown.back().page);
}

TEST(GifRecorder, DestructionCompletesTheFile) {
  TempGif file;
  StringTextOut err;
  const std::vector<Shown> shown = changing_pictures(10, 30 * kMs, 3);
  {
    // finish() is left out on purpose: the destructor ends the recording at the last picture's
    // time. That picture comes 270 ms after the first, in the slot that starts at 26 cs, so its
    // frame would last 1 cs and is raised to 2.
    std::unique_ptr<GifRecorder> recorder = make_recorder(file.path(), err);
    ASSERT_TRUE(recorder);
    for (const Shown& s : shown) recorder->picture(s.page, s.ns);
  }
  const std::string bytes = file.bytes();
  ASSERT_FALSE(bytes.empty());
  // The GIF trailer, a semicolon, is the last byte of a complete file.
  EXPECT_EQ(bytes.back(), '\x3b');
  DecodedGif gif(file.path());
  expect_well_formed(file.path(), gif);
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.at(gif.total_cs()), shown.back().page);
}

TEST(GifRecorder, APathThatCannotBeCreatedIsRefused) {
  StringTextOut err;
  for (const char* path : {"/nonexistent-zeda-dir/show.gif", "/tmp", ""}) {
    std::string why;
    EXPECT_EQ(testing::split(GifRecorder::create(path, err), why).value_or(nullptr), nullptr)
        << path;
    EXPECT_FALSE(why.empty()) << path;
  }
  // The reason comes back in the result, and nothing is written to err, so it is up to the caller
  // to report it.
  EXPECT_EQ(err.text(), "");
}

TEST(GifRecorder, AWriteErrorStopsTheRecordingAndTheShowGoesOn) {
  // This device can be opened, but each write to it fails with ENOSPC, as on a full disk.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* name;
    int pictures;  // noisy pictures fail on a frame; one black one only at the close
  };
  for (const Case c : {Case{"while writing frames", 50}, Case{"at the close", 0}}) {
    SCOPED_TRACE(c.name);
    testing::RecordingScreen screen;
    VirtualClock clock;
    Presenter presenter(screen, clock);
    ASSERT_TRUE(testing::succeeded(presenter.open()));
    StringTextOut err;
    std::unique_ptr<GifRecorder> recorder = make_recorder("/dev/full", err);
    ASSERT_TRUE(recorder);
    presenter.add_sink(recorder.get());
    std::mt19937 random(4);
    Page page{};
    presenter.show(page);
    for (int i = 0; i < c.pictures; ++i) {
      for (std::uint8_t& pixel : page) pixel = static_cast<std::uint8_t>(random() % 16);
      presenter.show(page);
    }
    // Noisy pictures compress badly and soon fill the 64 KiB output buffer, whose flush then
    // fails. A single black picture stays in the buffer until the close writes it out.
    EXPECT_EQ(recorder->stopped(), c.pictures > 0);  // a black picture fails only at the close
    // In the first case the recording has already stopped, and this call must not add a second
    // line to err.
    recorder->finish(clock.now_ns() + 100 * kMs);
    // The screen received every picture, including those shown after the recorder had failed.
    EXPECT_EQ(screen.shown.size(), static_cast<std::size_t>(c.pictures + 1));
    EXPECT_FALSE(recorder->recording());
    EXPECT_TRUE(recorder->stopped());
    const std::string& text = err.text();
    EXPECT_EQ(text.rfind("zeda: recording stopped: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find(std::strerror(ENOSPC)), std::string::npos) << text;
  }
}

// A file-size limit stops the recording part-way: what was recorded is cut back to
// its last whole frame and kept, under the target's name when that is free and
// beside an older file otherwise, which stays as it was.
TEST(GifRecorder, ARecordingStoppedPartWayNeverReplacesAnOlderFile) {
  struct sigaction ignore {
  }, saved_action{};
  // By default SIGXFSZ ends the process. When it is ignored, a write beyond the limit fails with
  // EFBIG instead, which is the error the recorder has to handle.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action), 0);
  rlimit saved_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
  for (const bool older_file : {true, false}) {
    SCOPED_TRACE(older_file ? "an older file" : "a new name");
    testing::TempFolder folder;
    const std::string target = folder.file("show.gif");
    const std::string kept = folder.file(older_file ? "show-incomplete.gif" : "show.gif");
    if (older_file) std::ofstream(target, std::ios::binary) << "older";
    StringTextOut err;
    {
      std::unique_ptr<GifRecorder> recorder = make_recorder(target, err);
      ASSERT_TRUE(recorder);
      rlimit limit = saved_limit;
      // Only the soft limit is lowered; the hard one stays, so the process may raise the soft
      // limit again afterwards.
      limit.rlim_cur = 100 * 1024;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      std::mt19937 random(4);
      Page page{};
      for (int i = 0; i < 100 && recorder->recording(); ++i) {
        for (int k = 0; k < 2000; ++k) {
          page[random() % page.size()] = static_cast<std::uint8_t>(random() % 16);
        }
        // Pictures 40 ms apart fall two slots apart, so none is folded into another's slot.
        recorder->picture(page, i * 40 * kMs);
      }
      recorder->finish(100 * 40 * kMs);
      ::setrlimit(RLIMIT_FSIZE, &saved_limit);
      EXPECT_TRUE(recorder->stopped());
    }
    // The whole text is compared: the system's reason, what became of the recording and the name
    // it was kept under, all on one line.
    EXPECT_EQ(err.text(), std::string("zeda: recording stopped: ") + std::strerror(EFBIG) +
                              "; it ends with its last whole frame, kept as " + kept + "\n");
    if (older_file) {
      std::ifstream in(target, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
    }
    // Nothing else may be left in the folder, such as a second, partial file.
    EXPECT_EQ(folder.names().size(), older_file ? 2u : 1u);
    DecodedGif gif(kept);
    ASSERT_TRUE(gif.ok()) << gif.why();
    // More than one frame shows that the cut kept what had reached the file, not just the first
    // picture.
    EXPECT_GT(gif.frames(), 1);
    struct stat status {};
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    // The trailer written after the last whole frame has to fit within the limit as well.
    EXPECT_LE(status.st_size, 100 * 1024);
  }
  ::sigaction(SIGXFSZ, &saved_action, nullptr);
}

// Does nothing, but has to exist: SIGALRM would end the process by default, and an ignored signal
// would not interrupt a write.
void on_test_signal(int) {}

TEST(GifRecorder, SignalsDuringSlowWritesDoNotStopTheRecording) {
  // A FIFO read slowly, a little at a time, so that writes block, and a signal
  // without SA_RESTART (as the end signals are installed) every millisecond.
  TempGif file;
  // Lies in the temporary folder, so it has to be unlinked before the folder can be removed.
  const std::string fifo = file.path() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    // The signals go to the writing thread.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char chunk[256];
    // read() returns 0 once the writing end is closed, which is what ends this thread.
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
      if (got < 0) {
        if (errno == EINTR) continue;
        break;
      }
      received.append(chunk, static_cast<std::size_t>(got));
      // At most 256 bytes every 200 microseconds, about 1.3 MB a second, so the pipe can fill up
      // and make the recorder wait.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
  });
  // Starts with all flags clear, so SA_RESTART is not set and an interrupted write returns to the
  // recorder instead of being resumed by the system.
  struct sigaction action = {};
  struct sigaction saved = {};
  action.sa_handler = on_test_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &saved);
  // The first pair is the repeat interval and the second the first delay, both 1000 microseconds;
  // all zeros stop the timer.
  itimerval every_ms{{0, 1000}, {0, 1000}}, off{};

  StringTextOut err;
  const std::vector<Shown> shown = changing_pictures(300, 20 * kMs, 5);
  {
    // Opening waits for the reader; the signals start once both ends are open.
    std::unique_ptr<GifRecorder> recorder = make_recorder(fifo, err);
    ::setitimer(ITIMER_REAL, &every_ms, nullptr);
    // An ASSERT would return from the test while the reader thread is still joinable, and
    // destroying such a thread ends the program.
    if (recorder) {
      for (const Shown& s : shown) recorder->picture(s.page, s.ns);
      recorder->finish(shown.back().ns + 20 * kMs);
    }
  }
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &saved, nullptr);
  // The recorder is gone by now and its end of the pipe closed, so the reader sees the end of the
  // data. `received` may be read only after this, as the thread appends to it without a lock.
  reader.join();
  ::unlink(fifo.c_str());
  EXPECT_EQ(err.text(), "");

  {
    // The bytes that came through the pipe go into an ordinary file, which the decoder opens by
    // name. A byte lost or repeated after an interrupted write would damage the GIF.
    std::ofstream out(file.path(), std::ios::binary);
    out.write(received.data(), static_cast<std::streamsize>(received.size()));
  }
  DecodedGif gif(file.path());
  expect_well_formed(file.path(), gif);
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif.at(gif.total_cs()), shown.back().page);
}

TEST(GifRecorder, AWholeRunCompositesToEveryPictureShown) {
  TempGif file;
  StringTextOut err;
  std::int64_t end_ns = 0;
  {
    std::unique_ptr<GifRecorder> recorder = make_recorder(file.path(), err);
    ASSERT_TRUE(recorder);
    WholeRun run(*recorder);
    end_ns = run.clock.now_ns();
    recorder->finish(end_ns);
  }
  EXPECT_EQ(err.text(), "");
  DecodedGif gif(file.path());
  expect_well_formed(file.path(), gif);
  ASSERT_TRUE(gif.ok());

  ShownChecker checker(gif);
  // Runs the same scene again with the checker in the recorder's place, so the pictures need not
  // all be kept in memory. This works only if both runs show the same pictures at the same times,
  // and the next check compares their ends.
  WholeRun again(checker);
  ASSERT_EQ(again.clock.now_ns(), end_ns) << "the scene is not deterministic";
  checker.end();
  // About 45 s of drawing and 3 s of playback, every slot compared.
  EXPECT_GT(checker.slots_checked(), 40 * 50);
  // The recording's time starts with the first picture, not with the start of the clock.
  const std::int64_t shown_ns = end_ns - checker.first_ns();
  EXPECT_LE(std::abs(gif.total_cs() * GifRecorder::kCentisecondNs - shown_ns),
            GifRecorder::kSlotNs);
}

}  // namespace
}  // namespace zeda
