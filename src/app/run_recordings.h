// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "app/options.h"
#include "host/text_out.h"
#include "pc/services.h"
#include "ports/recording_switch.h"
#include "show/show.h"

namespace zeda {

// The recordings of one run: the file that --record names and the window's
// recording key. A build without recording has none: the key cannot record, and
// the show is watched by nothing more.
class RunRecordings {
 public:
  virtual ~RunRecordings() = default;

  // What the window's recording key records with (nullptr: the key says that it
  // cannot).
  virtual RecordingSwitch* key_switch() = 0;
  // Gives the recordings the show's pictures, and tells the recording when
  // playback begins, through a trace of the show's services of its own.
  virtual void watch(Show& show) = 0;
  // The show has given the screen back: completes the recordings as shown up to
  // `end_ns` on the show's clock. Returns whether a failure stopped one before
  // its end.
  virtual bool finish(std::int64_t end_ns) = 0;
};

// The recordings that `options` ask for. The recording file is made here, before
// anything is shown or written; with `counted_time` the show waits for its encoder,
// so that the file is the same on every run. Returns nullptr, with one line on
// `err`, when the file cannot be made.
std::unique_ptr<RunRecordings> open_run_recordings(const Options& options, bool counted_time,
                                                   TextOut& err);

}  // namespace zeda
