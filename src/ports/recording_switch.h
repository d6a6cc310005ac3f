// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "host/result.h"

namespace zeda {

// Starts and stops a recording of the pictures shown, when the user asks (the
// window's recording key). The pictures reach it from the presenter.
class RecordingSwitch {
 public:
  virtual ~RecordingSwitch() = default;
  // Starts recording from the next picture on, at `now_ns`, into a new file. Gives
  // the file's name, or fails with one line.
  virtual Result<std::string> start(std::int64_t now_ns) = 0;
  // Completes the recording as shown up to `now_ns`. Gives the name of the complete
  // file, or fails with one line (the file is then dropped).
  virtual Result<std::string> stop(std::int64_t now_ns) = 0;
  // Whether a recording is being made.
  virtual bool recording() const = 0;
  // The extension of the files the recordings are made in: "mp4", "webm", "gif".
  virtual std::string extension() = 0;
  // A line for the user from the last start (why the recording is not the video
  // meant), said once; "" when there is none.
  virtual std::string take_notice() { return {}; }
};

}  // namespace zeda
