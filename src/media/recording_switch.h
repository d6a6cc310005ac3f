// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/text_out.h"
#include "media/recording.h"
#include "pc/presenter.h"
#include "ports/recording_switch.h"

namespace zeda {

// The format of a recording started by key: the MP4 where this build has H.264,
// else the WebM, else the GIF. A GIF for want of the video's module sets `why` to
// the module's line.
RecordingFormat key_recording_format(std::string* why = nullptr);

// Recordings started and stopped by key, each into the next free zeda-NNNN.mp4 (or
// .webm, .gif: see key_recording_format) of `folder` ("" for the current one). The
// name is taken by creating the file exclusively, so that no file is ever
// overwritten, not even one that appears meanwhile; the recording takes its place
// when complete, and a recording that fails leaves no file. Recorded in real time:
// pictures the encoder has no room for are left out (see VideoRecorder). Failures
// after the start are one line on `err`.
class FileRecordingSwitch final : public RecordingSwitch, public PictureSink {
 public:
  FileRecordingSwitch(std::string folder, TextOut& err) : folder_(std::move(folder)), err_(err) {}
  FileRecordingSwitch(const FileRecordingSwitch&) = delete;
  FileRecordingSwitch& operator=(const FileRecordingSwitch&) = delete;
  // Completes a recording still being made, at the time of its last picture.
  ~FileRecordingSwitch() override { finish(last_ns_); }

  Result<std::string> start(std::int64_t now_ns) override;
  Result<std::string> stop(std::int64_t now_ns) override;
  bool recording() const override { return recording_ && recording_->recording(); }
  std::string extension() override;
  std::string take_notice() override { return std::exchange(notice_, std::string()); }
  void picture(const Page& page, std::int64_t shown_ns) override;

  // Completes a recording still being made (the end of the show).
  void finish(std::int64_t end_ns);
  // Whether a recording of this run stopped part-way by a failure.
  bool any_stopped() const { return any_stopped_; }

 private:
  // Passes the recorder's lines on, keeping the last: why a recording stopped.
  class KeptLine final : public TextOut {
   public:
    explicit KeptLine(TextOut& err) : err_(err) {}
    void write(std::string_view text) override;
    std::string last() const;
    void forget() {
      const std::lock_guard<std::mutex> lock(mutex_);
      last_.clear();
    }

   private:
    TextOut& err_;
    mutable std::mutex mutex_;  // the encoder's thread may say why it stopped
    std::string last_;
  };

  std::string folder_;
  TextOut& err_;
  KeptLine said_{err_};
  std::string notice_;
  std::unique_ptr<Recording> recording_;
  std::string path_;
  std::int64_t last_ns_ = 0;
  bool has_picture_ = false;
  Page picture_{};  // the picture on screen
  bool any_stopped_ = false;
};

}  // namespace zeda
