// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/text_out.h"
#include "media/recording.h"
#include "picture/page.h"

namespace zeda {

// Which part of the show a recording keeps.
struct RecordingSpan {
  // From the first picture with a lit pixel on: the waves come in from beyond the
  // edges, so the show begins with seconds of black.
  bool skip_dark_start = false;
  // Only the playback loop (see PlaybackLoop).
  bool loop_only = false;
  // The loop video's length, in whole loops of at least this many seconds.
  int loop_seconds = 10;
};

// Passes on the pictures from the first one with a lit pixel on, with their times:
// the recording starts there. When the show ends before anything was lit, nothing
// is recorded (an older file stays), and one line on `err` says so.
class LitStart final : public Recording {
 public:
  LitStart(std::unique_ptr<Recording> inner, TextOut& err) : inner_(std::move(inner)), err_(err) {}

  void picture(const Page& page, std::int64_t shown_ns) override;
  void finish(std::int64_t end_ns) override;
  bool recording() const override { return !finished_ && inner_->recording(); }
  bool stopped() const override { return nothing_lit_ || inner_->stopped(); }
  void playback_began() override { inner_->playback_began(); }
  // The recording inside finishes itself.
  void finish_now() noexcept override {}

 private:
  std::unique_ptr<Recording> inner_;
  TextOut& err_;
  bool lit_ = false;
  bool finished_ = false;
  bool nothing_lit_ = false;
};

// Keeps only the playback loop: the six pictures from the start of playback, each
// with the time until the next one (the pace of playback then), and the time from
// the sixth back to the first. A GIF gets the loop once, every picture held at
// least the 2 cs a GIF delay needs, and plays it forever: its last picture leads
// into its first. A video gets as many loops as make at least `loop_seconds`, so
// that it loops as well; it is fed alongside the show, at the show's pace, and
// completed when its last loop is in, while the show goes on. A show that ends
// before one loop was shown records nothing (an older file stays), and one line on
// `err` says so.
class PlaybackLoop final : public Recording {
 public:
  // The pictures of one loop.
  static constexpr std::size_t kLoopPictures = 6;

  PlaybackLoop(std::unique_ptr<Recording> inner, RecordingFormat format, int loop_seconds,
               TextOut& err)
      : inner_(std::move(inner)),
        gif_(format == RecordingFormat::kGif),
        loop_seconds_(loop_seconds),
        err_(err) {}

  void picture(const Page& page, std::int64_t shown_ns) override;
  void finish(std::int64_t end_ns) override;
  bool recording() const override { return !finished_ && inner_->recording(); }
  bool stopped() const override { return no_loop_ || inner_->stopped(); }
  void playback_began() override;
  void finish_now() noexcept override;

 private:
  struct Shown {
    Page page;
    std::int64_t ns;
  };
  // The loop is known: a GIF is written whole; a video starts.
  void loop_complete(std::int64_t next_ns);
  // Gives the video the pictures of its loops up to `elapsed_ns` after its start
  // (all of them with a negative value), and completes it after the last.
  void feed(std::int64_t elapsed_ns);

  std::unique_ptr<Recording> inner_;
  const bool gif_;
  const int loop_seconds_;
  TextOut& err_;
  bool finished_ = false;
  bool no_loop_ = false;

  bool has_last_ = false;
  Shown last_{};             // the latest picture before playback
  bool playing_ = false;     // playback began: the loop is being gathered
  std::vector<Shown> loop_;  // its pictures, with the times they were shown
  // Once the loop is known: each picture's start within it, its length, and the
  // video's progress.
  bool known_ = false;
  std::vector<std::int64_t> starts_;
  std::int64_t period_ns_ = 0;
  std::int64_t loops_ = 0;
  std::int64_t fed_ = 0;             // pictures given to the video
  std::int64_t video_start_ns_ = 0;  // the show's time of the video's start
};

// Wraps `recording` so that it keeps only `span` of the show.
std::unique_ptr<Recording> keep_span(std::unique_ptr<Recording> recording, RecordingFormat format,
                                     const RecordingSpan& span, TextOut& err);

}  // namespace zeda
