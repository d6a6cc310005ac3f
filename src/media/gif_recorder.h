// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/result.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "media/gif_codes.h"
#include "media/recording.h"
#include "pc/presenter.h"
#include "picture/page.h"

struct GifFileType;

namespace zeda {

class GifOutput;

// Writes the pictures the screen shows to an animated GIF, with the timing they
// were shown with. Pictures are sampled on a 20 ms grid that starts with the first
// picture: of the pictures shown within one slot, the last one stands for the slot
// and is shown from the slot's start. A slot whose picture equals the one before
// lengthens that frame instead of adding one. A frame is written once the next
// different one starts (or the recording ends), so that its delay is known.
//
// The first frame is the whole picture; every later frame is the bounding
// rectangle of what changed, drawn over the frames before it (disposal 1). A colour
// the changed pixels do not use is marked transparent (opaque when they use all
// 16), and each unchanged pixel is written transparent or in its own colour,
// whichever lets the encoder's strings run on (see FramePixelChooser). Delays are in centiseconds,
// kept as a running total of the time shown: since every slot starts on the 20 ms grid, no delay is
// under 2 cs, and only the end is rounded. A delay beyond what one frame carries
// goes on over frames of one transparent pixel.
//
// A write error stops the recording with one line on `err`; the show goes on. A
// file that cannot take more (a full disk, a file-size limit) is cut back to its
// last whole frame and ends there, a readable GIF, kept beside an older file of its
// name (see RecordingFile::keep) under a name the line gives.
// The file gets its trailer on finish(), or when the recorder is destroyed, and only
// then takes the place of an older file of its name (see RecordingFile); a
// recording that stopped part-way or never received a picture leaves the older
// file as it was.
class GifRecorder final : public Recording {
 public:
  // The sampling grid.
  static constexpr std::int64_t kSlotNs = 20'000'000;
  // One centisecond, the unit of a GIF delay.
  static constexpr std::int64_t kCentisecondNs = 10'000'000;
  // The longest delay one frame can carry.
  static constexpr std::int64_t kLongestDelayCs = 0xFFFF;

  // Creates the file standing for `path` and writes the GIF's header. Fails, with
  // the reason in one line, when the file cannot be created.
  static Result<std::unique_ptr<GifRecorder>> create(const std::string& path, TextOut& err);

  GifRecorder(const GifRecorder&) = delete;
  GifRecorder& operator=(const GifRecorder&) = delete;
  // Finishes the recording at the time of the last picture, when finish() was not called.
  ~GifRecorder() override;

  void picture(const Page& page, std::int64_t shown_ns) override;

  // Writes the frame held back with its delay up to `end_ns` and closes the file.
  // Later calls, and pictures after it, change nothing.
  void finish(std::int64_t end_ns) override;

  // Finishes the recording at the time of the last picture (the program is abandoned).
  void finish_now() noexcept override { finish(last_ns_); }

  // Whether frames are still being written (false after finish() or a write error).
  bool recording() const override { return gif_ != nullptr; }
  // Whether a write error stopped the recording before its end (its close included).
  bool stopped() const override { return stopped_; }

 private:
  GifRecorder(GifFileType* gif, std::unique_ptr<GifOutput> out, TextOut& err);

  bool write_header();
  // The picture standing for slot `slot` is known: fold it, or write the held frame.
  void sample(const Page& page, std::int64_t slot);
  // Writes the held frame, drawn over the frame before it, with the delay that ends
  // its display at `end_cs` on the running total.
  void write_held(std::int64_t end_cs);
  // Writes a frame of the image data chooser_ made last.
  bool write_frame(int left, int top, int width, int height, int transparent,
                   std::int64_t delay_cs);
  // Why the last giflib call failed: the system's reason, or giflib's.
  std::string failure_text() const;
  // Stops the recording after a failed giflib call, with one line on err.
  void fail();
  // Marks the recording stopped and writes the line that says why, once the file
  // is cut back to its last whole frame and kept where that can be done.
  void report_stop(const std::string& reason);
  // Frees giflib's state without writing more; the recording ends.
  void release_gif();
  // Closes the file without a word and drops it: an older file stays.
  void discard();

  // Declared first: giflib writes through it until the file is closed.
  std::unique_ptr<GifOutput> out_;
  GifFileType* gif_;
  TextOut& err_;
  bool finished_ = false;
  bool stopped_ = false;

  bool started_ = false;
  std::int64_t first_ns_ = 0;
  std::int64_t last_ns_ = 0;

  // The latest picture of the current slot.
  bool has_pending_ = false;
  std::int64_t pending_slot_ = 0;
  Page pending_{};

  // The frame held back until its delay is known; its display starts at written_cs_.
  bool has_held_ = false;
  Page held_{};

  // The picture the written frames composite to, and the running total of delays.
  bool has_written_ = false;
  Page written_{};
  std::int64_t written_cs_ = 0;

  FramePixels frame_;
  FramePixelChooser chooser_;
};

}  // namespace zeda
