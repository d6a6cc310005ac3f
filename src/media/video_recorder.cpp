// SPDX-License-Identifier: MIT
#include "media/video_recorder.h"

#include <algorithm>
#include <chrono>

#include "host/host.h"
#include "host/program_end.h"
#include "media/video_encoder.h"

namespace zeda {

Result<std::unique_ptr<VideoRecorder>> VideoRecorder::create(const std::string& path,
                                                             RecordingFormat format,
                                                             RecordingPace pace, TextOut& err) {
  Result<std::unique_ptr<VideoEncoder>> encoder = VideoEncoder::create(path, format, pace);
  if (!encoder) return std::move(encoder).error();
  std::unique_ptr<VideoRecorder> recorder(new VideoRecorder(std::move(encoder).value(), pace, err));
  if (Result<void> started = recorder->start_worker(); !started) {
    return std::move(started).error();
  }
  return recorder;
}

VideoRecorder::VideoRecorder(std::unique_ptr<VideoEncoder> encoder, RecordingPace pace,
                             TextOut& err)
    : encoder_(std::move(encoder)), pace_(pace), err_(err) {}

Result<void> VideoRecorder::start_worker() {
  // The encoder thread takes no signal: the program's end signals must reach the
  // thread that shows the pictures, whose waits they interrupt.
  Result<std::thread> started = host().start_quiet_thread([this] { run(); });
  if (!started) {
    // A limit on the user's processes and threads (ulimit -u).
    finished_ = true;
    const Error& error = started.error();
    return Error{error.code, "the system gives the encoder no thread (" + error.words + ")"};
  }
  worker_ = std::move(started).value();
  return {};
}

VideoRecorder::~VideoRecorder() { finish(last_ns_); }

void VideoRecorder::finish_now() noexcept {
  try {
    finish(last_ns_);
  } catch (...) {
    // The thread could not be joined: the program ends without the video.
  }
}

std::int64_t VideoRecorder::frame_of(std::int64_t since_first_ns) {
  constexpr std::int64_t kSecondNs = 1'000'000'000;
  const std::int64_t ns = std::max<std::int64_t>(0, since_first_ns);
  return (ns * kVideoFramesPerSecond + kSecondNs / 2) / kSecondNs;
}

void VideoRecorder::picture(const Page& page, std::int64_t shown_ns) {
  if (finished_ || stopped_ || report_failure()) return;
  if (!started_) {
    started_ = true;
    first_ns_ = shown_ns;
  }
  last_ns_ = std::max(last_ns_, shown_ns);
  const std::int64_t index = frame_of(shown_ns - first_ns_);
  if (has_pending_ && index > pending_.index) send_pending();
  pending_.page = page;
  pending_.index = has_pending_ ? std::max(index, pending_.index) : index;
  has_pending_ = true;
}

void VideoRecorder::send_pending() {
  has_pending_ = false;
  std::unique_lock lock(mutex_);
  if (queue_.size() >= kQueuedPictures) {
    if (pace_ == RecordingPace::kShowGoesOn) {
      lock.unlock();
      if (!told_left_out_) {
        told_left_out_ = true;
        err_.write(
            "zeda: the video encoder cannot keep up; pictures are left out of the recording\n");
      }
      return;
    }
    // Slices of waiting, so that an end asked for meanwhile (a signal, with the
    // writes held by a FIFO nobody reads) ends the wait: the picture is then left out
    // of a show that is ending.
    constexpr auto kWaitSlice = std::chrono::milliseconds(20);
    while (!changed_.wait_for(lock, kWaitSlice,
                              [this] { return queue_.size() < kQueuedPictures || failed_; })) {
      if (end_requested()) return;
    }
    if (failed_) return;
  }
  queue_.push_back(pending_);
  lock.unlock();
  changed_.notify_all();
}

void VideoRecorder::finish(std::int64_t end_ns) {
  if (finished_) return;
  finished_ = true;
  if (has_pending_ && !stopped_) send_pending();
  // Before the end is told: the encoder thread drops the encoder once it sees it.
  encoder_->end_soon();
  {
    std::lock_guard lock(mutex_);
    end_ = true;
    // Without a picture (a start that failed) nothing is kept, and an older file stays.
    end_index_ =
        started_ ? std::max(pending_.index + 1, frame_of(std::max(end_ns, last_ns_) - first_ns_))
                 : -1;
  }
  changed_.notify_all();
  worker_.join();
  report_failure();
}

bool VideoRecorder::report_failure() {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (!failed_) return false;
    failure = failure_;
  }
  if (!stopped_) {
    stopped_ = true;
    err_.write("zeda: recording stopped: " + failure + "\n");
  }
  return true;
}

void VideoRecorder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || end_; });
    if (!queue_.empty()) {
      const Item item = queue_.front();
      queue_.pop_front();
      lock.unlock();
      changed_.notify_all();
      const bool ok = encoder_->add(item.page, item.index);
      lock.lock();
      if (!ok) break;
      continue;
    }
    const std::int64_t end_index = end_index_;
    lock.unlock();
    bool ok = true;
    if (end_index < 0) {
      encoder_.reset();
    } else {
      ok = encoder_->finish(end_index);
    }
    lock.lock();
    if (ok) return;
    break;
  }
  failed_ = true;
  failure_ = encoder_->error();
  queue_.clear();
  lock.unlock();
  changed_.notify_all();
}

}  // namespace zeda
