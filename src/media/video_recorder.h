// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/result.h"
#include "host/text_out.h"
#include "media/recording.h"
#include "picture/page.h"

namespace zeda {

class VideoEncoder;

// Records the pictures shown as a video at the display's 70 frames a second. Each
// picture goes to the frame of its time on a 70 Hz grid that starts with the first
// picture, rounded to the nearest frame, and stays until the next picture's frame;
// of pictures that fall on one frame, the last one is kept.
//
// The encoder runs on a thread of its own, fed through a queue of kQueuedPictures,
// so that showing a picture costs a copy. With RecordingPace::kShowGoesOn a
// picture that finds the queue full is left out (the picture before it stays
// longer), and the first time one line on `err` says so. A failure of the file or
// the encoder stops the recording with one line on `err`; the show goes on, and an
// older file of the name stays. Lines reach `err` from the thread that shows the
// pictures, in picture() or finish().
class VideoRecorder final : public Recording {
 public:
  static constexpr std::size_t kQueuedPictures = 64;

  // Starts the video (see VideoEncoder::create). Fails, with the reason in one
  // line, when it cannot.
  static Result<std::unique_ptr<VideoRecorder>> create(const std::string& path,
                                                       RecordingFormat format, RecordingPace pace,
                                                       TextOut& err);

  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;
  // Finishes the video at the time of the last picture, when finish() was not called.
  ~VideoRecorder() override;

  void picture(const Page& page, std::int64_t shown_ns) override;
  void finish(std::int64_t end_ns) override;
  bool recording() const override { return !finished_ && !stopped_; }
  bool stopped() const override { return stopped_; }
  // Finishes the video at the time of the last picture (the program is abandoned).
  void finish_now() noexcept override;
  void keep_every_picture() override { pace_ = RecordingPace::kShowWaits; }

  // The frame on the 70 Hz grid of a picture shown `since_first_ns` after the first.
  static std::int64_t frame_of(std::int64_t since_first_ns);

 private:
  struct Item {
    Page page;
    std::int64_t index;
  };

  VideoRecorder(std::unique_ptr<VideoEncoder> encoder, RecordingPace pace, TextOut& err);
  // Starts the encoder thread; fails, with the reason, when the system gives none.
  Result<void> start_worker();
  void run();
  // Hands the pending picture to the encoder thread.
  void send_pending();
  // Writes the encoder thread's failure to err, once; true when there was one.
  bool report_failure();

  std::unique_ptr<VideoEncoder> encoder_;
  RecordingPace pace_;
  TextOut& err_;
  bool finished_ = false;
  bool stopped_ = false;  // by a failure, said on err
  bool told_left_out_ = false;

  bool started_ = false;
  std::int64_t first_ns_ = 0;
  std::int64_t last_ns_ = 0;
  bool has_pending_ = false;
  Item pending_{};

  // Shared with the encoder thread.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool end_ = false;
  std::int64_t end_index_ = 0;
  bool failed_ = false;
  std::string failure_;
  std::thread worker_;
};

}  // namespace zeda
