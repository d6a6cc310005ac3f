// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/abandon.h"
#include "host/result.h"
#include "host/text_out.h"
#include "pc/presenter.h"

namespace zeda {

// A recording of the pictures shown, to a file. Pictures come in with the time they
// were shown; finish() completes the file at the end of the show, and
// finish_now() (Unfinished) when the program is abandoned.
class Recording : public PictureSink, private Unfinished {
 public:
  // Completes the file as shown up to `end_ns` and closes it. Later calls, and
  // pictures after it, change nothing.
  virtual void finish(std::int64_t end_ns) = 0;
  // Whether pictures are still being recorded (false after finish() or a failure).
  virtual bool recording() const = 0;
  // Whether a failure stopped the recording before its end (its close included).
  virtual bool stopped() const = 0;
  // The show's playback began with the picture given last.
  virtual void playback_began() {}
  // From now on the show waits for the recording rather than have pictures left
  // out: for pictures that are known in advance, not shown live.
  virtual void keep_every_picture() {}
};

enum class RecordingFormat { kGif, kMp4, kWebm };

// The format a file name asks for by its extension, in any case: .gif, .mp4 or
// .webm. A name without one (a FIFO, a device) gets the GIF; nothing for another
// extension.
std::optional<RecordingFormat> recording_format(std::string_view path);

// The extension of a format's files, without the dot: "gif", "mp4" or "webm".
std::string_view extension_of(RecordingFormat format);

// How a recording that cannot keep up with the pictures behaves.
enum class RecordingPace {
  // The show waits for the encoder: nothing is left out, and the file is the same
  // on every run (time counted, not slept).
  kShowWaits,
  // The show never waits: pictures the encoder has no room for are left out, and
  // one line on stderr says so (time real, pictures on the screen).
  kShowGoesOn,
};

// Creates the recording at `path`, in the format its name asks for. Fails, with
// the reason in one line, when the name asks for no format this build writes or
// the file cannot be created. Failures after the start are one line on `err`.
Result<std::unique_ptr<Recording>> open_recording(const std::string& path, RecordingPace pace,
                                                  TextOut& err);

// Whether this build can write `format`: the videos need their module and their
// encoder in the FFmpeg libraries found at run time. When the module is there but
// cannot be loaded (cut short, of another build), `why` gets its line.
bool can_record(RecordingFormat format, std::string* why = nullptr);

}  // namespace zeda
