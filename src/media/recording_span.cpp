// SPDX-License-Identifier: MIT
#include "media/recording_span.h"

#include <algorithm>

#include "media/gif_recorder.h"

namespace zeda {

namespace {

constexpr std::int64_t kSecondNs = 1'000'000'000;

bool lit(const Page& page) {
  return std::any_of(page.begin(), page.end(), [](std::uint8_t colour) { return colour != 0; });
}

}  // namespace

void LitStart::picture(const Page& page, std::int64_t shown_ns) {
  if (finished_) return;
  if (!lit_) {
    if (!lit(page)) return;
    lit_ = true;
  }
  inner_->picture(page, shown_ns);
}

void LitStart::finish(std::int64_t end_ns) {
  if (finished_) return;
  finished_ = true;
  if (!lit_) {
    nothing_lit_ = true;
    err_.write("zeda: nothing was recorded: the show ended before it lit a pixel\n");
  }
  inner_->finish(end_ns);
}

void PlaybackLoop::playback_began() {
  if (playing_ || finished_) return;
  playing_ = true;
  if (has_last_) loop_.push_back(last_);
}

void PlaybackLoop::picture(const Page& page, std::int64_t shown_ns) {
  if (finished_) return;
  if (!playing_) {
    last_ = {page, shown_ns};
    has_last_ = true;
    return;
  }
  if (known_) {
    feed(shown_ns - video_start_ns_);
    return;
  }
  if (loop_.size() < kLoopPictures) {
    loop_.push_back({page, shown_ns});
    return;
  }
  // The first page again: the loop's length is known.
  loop_complete(shown_ns);
}

void PlaybackLoop::loop_complete(std::int64_t next_ns) {
  known_ = true;
  video_start_ns_ = loop_.front().ns;
  for (const Shown& shown : loop_) starts_.push_back(shown.ns - video_start_ns_);
  period_ns_ = next_ns - video_start_ns_;
  if (gif_) {
    // A GIF delay is at least one slot of its grid: a faster loop plays at the
    // fastest pace a GIF has, every picture in it.
    std::int64_t at = 0;
    for (std::size_t i = 0; i < loop_.size(); ++i) {
      inner_->picture(loop_[i].page, at);
      const std::int64_t next = i + 1 < starts_.size() ? starts_[i + 1] : period_ns_;
      at += std::max(next - starts_[i], GifRecorder::kSlotNs);
    }
    finished_ = true;
    inner_->finish(at);
    return;
  }
  const std::int64_t wanted_ns = static_cast<std::int64_t>(loop_seconds_) * kSecondNs;
  loops_ = std::max<std::int64_t>(
      1, (wanted_ns + period_ns_ - 1) / std::max<std::int64_t>(period_ns_, 1));
  feed(next_ns - video_start_ns_);
}

void PlaybackLoop::feed(std::int64_t elapsed_ns) {
  const auto pictures = static_cast<std::int64_t>(loop_.size());
  const std::int64_t total = loops_ * pictures;
  while (fed_ < total) {
    const std::int64_t at =
        fed_ / pictures * period_ns_ + starts_[static_cast<std::size_t>(fed_ % pictures)];
    if (elapsed_ns >= 0 && at > elapsed_ns) return;
    inner_->picture(loop_[static_cast<std::size_t>(fed_ % pictures)].page, at);
    ++fed_;
  }
  finished_ = true;
  inner_->finish(loops_ * period_ns_);
}

void PlaybackLoop::finish(std::int64_t end_ns) {
  if (finished_) return;
  if (known_) {
    // The rest of the loops, without waiting for the show's time.
    inner_->keep_every_picture();
    feed(-1);
    return;
  }
  finished_ = true;
  no_loop_ = true;
  err_.write("zeda: nothing was recorded: the show ended before one loop of its playback\n");
  inner_->finish(end_ns);
}

void PlaybackLoop::finish_now() noexcept {
  // A video whose loop is known gets its remaining loops; otherwise the recording
  // inside finishes itself, with what it holds.
  if (finished_ || !known_ || gif_) return;
  try {
    finish(0);
  } catch (...) {
    // The program ends with what the video holds.
  }
}

std::unique_ptr<Recording> keep_span(std::unique_ptr<Recording> recording, RecordingFormat format,
                                     const RecordingSpan& span, TextOut& err) {
  if (span.loop_only) {
    return std::make_unique<PlaybackLoop>(std::move(recording), format, span.loop_seconds, err);
  }
  if (span.skip_dark_start) return std::make_unique<LitStart>(std::move(recording), err);
  return recording;
}

}  // namespace zeda
