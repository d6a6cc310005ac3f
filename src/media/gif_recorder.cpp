// SPDX-License-Identifier: MIT
#include "media/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "media/recording_file.h"
#include "text/printable.h"

namespace zeda {

namespace {

// giflib's text for an error code.
std::string gif_reason(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "unknown error";
}

// The logical screen with the 16 colours as the global map, and the block that
// makes players loop the animation forever.
bool put_header(GifFileType* gif) {
  std::array<GifColorType, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i].Red = static_cast<GifByteType>(kPalette[i] >> 16);
    colours[i].Green = static_cast<GifByteType>(kPalette[i] >> 8);
    colours[i].Blue = static_cast<GifByteType>(kPalette[i]);
  }
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  if (!map) return false;
  EGifSetGifVersion(gif, true);
  const int screen = EGifPutScreenDesc(gif, kColumns, kRows, 4, 0, map);
  GifFreeMapObject(map);
  if (screen != GIF_OK) return false;

  static constexpr char kApplication[] = "NETSCAPE2.0";
  // Sub-block 1: the loop count, little-endian; 0 loops forever.
  static constexpr GifByteType kLoopForever[] = {1, 0, 0};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(gif, 11, kApplication) == GIF_OK &&
         EGifPutExtensionBlock(gif, 3, kLoopForever) == GIF_OK &&
         EGifPutExtensionTrailer(gif) == GIF_OK;
}

// The bits of a colour: 16 colours.
constexpr int kColourBits = 4;

// The part of the picture a frame covers.
struct FrameRect {
  int left = 0, top = 0, width = kColumns, height = kRows;
};

// The bounding rectangle of what `now` changes of `before`; the whole picture when
// there is nothing before. Equal pictures are folded before they get here; should
// one come anyway, a frame of one pixel still carries its delay.
FrameRect change_bounds(const Page& now, const Page* before) {
  if (before == nullptr) return {};
  auto row_differs = [&](int row) {
    const auto offset = static_cast<std::ptrdiff_t>(row) * kColumns;
    return !std::equal(now.begin() + offset, now.begin() + offset + kColumns,
                       before->begin() + offset);
  };
  int top = 0;
  while (top < kRows && !row_differs(top)) ++top;
  if (top == kRows) return {0, 0, 1, 1};
  int bottom = kRows - 1;
  while (!row_differs(bottom)) --bottom;
  int left = kColumns - 1;
  int right = 0;
  for (int row = top; row <= bottom; ++row) {
    const int offset = row * kColumns;
    for (int column = 0; column < left; ++column) {
      if (now[offset + column] != (*before)[offset + column]) {
        left = column;
        break;
      }
    }
    for (int column = kColumns - 1; column > right; --column) {
      if (now[offset + column] != (*before)[offset + column]) {
        right = column;
        break;
      }
    }
  }
  return {left, top, right - left + 1, bottom - top + 1};
}

// A colour that none of the changed pixels in `rect` uses, for the unchanged ones
// to be marked transparent; opaque when the change uses all 16.
int unused_colour(const Page& now, const Page& before, const FrameRect& rect) {
  std::array<bool, 16> used{};
  for (int row = rect.top; row < rect.top + rect.height; ++row) {
    for (int column = rect.left; column < rect.left + rect.width; ++column) {
      const int at = row * kColumns + column;
      if (now[at] != before[at]) used[now[at] & 15u] = true;
    }
  }
  const auto unused = std::find(used.begin(), used.end(), false);
  return unused == used.end() ? NO_TRANSPARENT_COLOR : static_cast<int>(unused - used.begin());
}

// Fills `pixels` with those of `rect`, row by row, the unchanged ones free to be
// written transparent.
void frame_pixels(const Page& now, const Page* before, const FrameRect& rect, FramePixels& pixels) {
  const auto size = static_cast<std::size_t>(rect.width) * rect.height;
  pixels.colour.resize(size);
  pixels.free.assign(size, 0);
  std::uint8_t* colour = pixels.colour.data();
  std::uint8_t* free = pixels.free.data();
  for (int row = rect.top; row < rect.top + rect.height; ++row) {
    const std::uint8_t* shown = now.data() + row * kColumns + rect.left;
    std::copy(shown, shown + rect.width, colour);
    if (before != nullptr) {
      const std::uint8_t* was = before->data() + row * kColumns + rect.left;
      for (int column = 0; column < rect.width; ++column)
        free[column] = shown[column] == was[column];
    }
    colour += rect.width;
    free += rect.width;
  }
}

// `delay_cs` (at least 2) as the delays of as many frames as it needs: each at most
// what one frame carries and none under 2 cs, which browsers would stretch.
std::vector<std::int64_t> delay_parts(std::int64_t delay_cs) {
  std::vector<std::int64_t> parts;
  while (delay_cs > 0) {
    std::int64_t part = std::min(delay_cs, GifRecorder::kLongestDelayCs);
    if (delay_cs - part == 1) --part;
    delay_cs -= part;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

// The file the GIF goes to, buffered. Writes go on after a signal interrupts them
// (the program ends by signals, and the trailer still has to reach the file); the
// first failure is kept, and every write after it fails too.
//
// The recorder marks where each whole frame ends. When the file cannot take more (a
// full disk, a file-size limit), what reached it is cut back to the last whole frame
// and the trailer put after it, so that the recording stays a readable GIF of what
// was shown until then.
//
// The file is a RecordingFile: it takes the place of an older file of its name
// only when the recording is complete; one that stopped part-way is kept beside it.
class GifOutput {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  GifOutput() { buffer_.reserve(kBufferSize); }
  GifOutput(const GifOutput&) = delete;
  GifOutput& operator=(const GifOutput&) = delete;

  // Opens the file standing for `path`; false, with the reason, when it cannot.
  Result<void> open(const std::string& path) { return file_.open(path); }

  // giflib's output function: takes `length` bytes; returns how many it took.
  static int write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<GifOutput*>(gif->UserData);
    if (out->error_ != 0 || length < 0) return 0;
    out->buffer_.insert(out->buffer_.end(), data, data + length);
    if (out->buffer_.size() >= kBufferSize && !out->flush()) return 0;
    return length;
  }

  // What was given so far ends a whole frame (or the header).
  void mark_whole() { buffered_marks_.push_back(flushed_ + buffer_.size()); }

  // Writes what is buffered; false, with error() set, when the system refuses.
  bool flush() {
    if (error_ == 0) {
      error_ = error_code(
          write_all(file_.fd(), {reinterpret_cast<const char*>(buffer_.data()), buffer_.size()}));
      if (error_ == 0) {
        flushed_ += buffer_.size();
        for (const std::uint64_t mark : buffered_marks_) whole_ = {whole_[1], mark};
        buffered_marks_.clear();
      }
    }
    buffer_.clear();
    return error_ == 0;
  }

  // Flushes and closes the file, which then takes the place of an older one. False,
  // with error() set, on failure: the file is then still open for end_stopped(), or,
  // when it could not take its place, removed.
  bool close() {
    if (!flush()) return false;
    if (const int error = error_code(file_.commit()); error != 0 && error_ == 0) error_ = error;
    return error_ == 0;
  }

  // After a failure: cuts the file back to its last whole frame and keeps it beside
  // an older file (see RecordingFile::keep), or drops it when it cannot be cut. What
  // the line that reports the stop adds to say where the recording is.
  std::string end_stopped() {
    buffer_.clear();
    if (file_.in_place()) {
      // A FIFO or device: its reader already has what was written.
      (void)file_.commit();
      return {};
    }
    if (file_.fd() < 0) return "; nothing of it could be kept";
    if (!end_at_whole_frame()) {
      file_.abandon();
      return "; nothing of it could be kept";
    }
    const Result<std::string> kept = file_.keep();
    if (!kept) return "; nothing of it could be kept (" + kept.error().words + ")";
    return "; it ends with its last whole frame, kept as " + printable(*kept);
  }

  // Drops what was written without a word; an older file stays.
  void abandon() {
    buffer_.clear();
    file_.abandon();
  }

  // After a failure: cuts a file back to the last whole frame that reached it and
  // ends it with the trailer. False when it is no file that can be cut (a pipe) or
  // even the trailer does not fit.
  bool end_at_whole_frame() {
    const int fd = file_.fd();
    if (fd < 0 || error_ == 0) return false;
    Host& system = host();
    const Result<long long> position = system.position(fd);
    if (!position) return false;
    const long long reached = *position;
    // From the last mark that reached the file: should it end exactly at a size
    // limit, the trailer fits after the one before.
    std::vector<std::uint64_t> marks(whole_.begin(), whole_.end());
    marks.insert(marks.end(), buffered_marks_.begin(), buffered_marks_.end());
    int tries = 2;
    for (auto mark = marks.rbegin(); mark != marks.rend() && tries > 0; ++mark) {
      if (*mark == 0 || *mark > static_cast<std::uint64_t>(reached)) continue;
      --tries;
      const auto at = static_cast<long long>(*mark);
      if (system.truncate(fd, at) && system.write_at(fd, ";", 1, at).value_or(0) == 1) return true;
    }
    return false;
  }

  // The system's reason for the first failure, or 0.
  int error() const { return error_; }

 private:
  RecordingFile file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t flushed_ = 0;                  // bytes that reached the file
  std::array<std::uint64_t, 2> whole_{};       // where the last two whole frames in the file end
  std::vector<std::uint64_t> buffered_marks_;  // where the whole frames in the buffer end
  int error_ = 0;
};

Result<std::unique_ptr<GifRecorder>> GifRecorder::create(const std::string& path, TextOut& err) {
  auto out = std::make_unique<GifOutput>();
  if (Result<void> opened = out->open(path); !opened) return std::move(opened).error();
  int error = 0;
  GifFileType* gif = EGifOpen(out.get(), &GifOutput::write, &error);
  if (!gif) return Error{0, gif_reason(error)};
  std::unique_ptr<GifRecorder> recorder(new GifRecorder(gif, std::move(out), err));
  if (!put_header(gif)) {
    Error failure{recorder->out_->error(), recorder->failure_text()};
    recorder->discard();
    return failure;
  }
  recorder->out_->mark_whole();
  return recorder;
}

GifRecorder::GifRecorder(GifFileType* gif, std::unique_ptr<GifOutput> out, TextOut& err)
    : out_(std::move(out)), gif_(gif), err_(err) {}

GifRecorder::~GifRecorder() { finish(last_ns_); }

void GifRecorder::picture(const Page& page, std::int64_t shown_ns) {
  if (!gif_) return;
  if (!started_) {
    started_ = true;
    first_ns_ = shown_ns;
  }
  last_ns_ = std::max(last_ns_, shown_ns);
  std::int64_t slot = std::max<std::int64_t>(0, shown_ns - first_ns_) / kSlotNs;
  if (has_pending_) {
    slot = std::max(slot, pending_slot_);
    if (slot != pending_slot_) sample(pending_, pending_slot_);
    if (!gif_) return;
  }
  pending_ = page;
  pending_slot_ = slot;
  has_pending_ = true;
}

void GifRecorder::finish(std::int64_t end_ns) {
  if (finished_) return;
  finished_ = true;
  if (!gif_) return;
  // Without a picture (a start that failed) there is nothing to keep, and an older
  // file stays as it was.
  if (!started_) {
    discard();
    return;
  }
  if (has_pending_) {
    has_pending_ = false;
    sample(pending_, pending_slot_);
  }
  if (has_held_ && gif_) {
    const std::int64_t shown = std::max(end_ns, last_ns_) - first_ns_;
    write_held((shown + kCentisecondNs / 2) / kCentisecondNs);
  }
  if (!gif_) return;
  GifFileType* gif = gif_;
  gif_ = nullptr;
  // The trailer goes to the buffer; close() writes it out.
  int error = 0;
  if (EGifCloseFile(gif, &error) != GIF_OK && out_->error() == 0) {
    report_stop(gif_reason(error));
    return;
  }
  if (!out_->close()) report_stop(failure_text());
}

void GifRecorder::sample(const Page& page, std::int64_t slot) {
  if (has_held_ && page == held_) return;
  if (has_held_) write_held(slot * (kSlotNs / kCentisecondNs));
  if (!gif_) return;
  held_ = page;
  has_held_ = true;
}

void GifRecorder::write_held(std::int64_t end_cs) {
  has_held_ = false;
  const Page* before = has_written_ ? &written_ : nullptr;
  const FrameRect rect = change_bounds(held_, before);
  const int transparent = before ? unused_colour(held_, *before, rect) : NO_TRANSPARENT_COLOR;
  frame_pixels(held_, before, rect, frame_);
  chooser_.choose(frame_, transparent);

  // A delay longer than one frame can carry continues on frames of one
  // transparent pixel.
  const std::vector<std::int64_t> delays =
      delay_parts(std::max<std::int64_t>(2, end_cs - written_cs_));
  if (!write_frame(rect.left, rect.top, rect.width, rect.height, transparent, delays.front())) {
    return;
  }
  written_ = held_;
  has_written_ = true;
  if (delays.size() > 1) chooser_.choose({{0}, {0}}, NO_TRANSPARENT_COLOR);
  for (std::size_t i = 1; i < delays.size(); ++i) {
    // Colour 0, marked transparent.
    if (!write_frame(0, 0, 1, 1, 0, delays[i])) return;
  }
}

bool GifRecorder::write_frame(int left, int top, int width, int height, int transparent,
                              std::int64_t delay_cs) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.UserInputFlag = false;
  control.DelayTime = static_cast<int>(delay_cs);
  control.TransparentColor = transparent;
  GifByteType extension[4];
  const auto length = static_cast<int>(EGifGCBToExtension(&control, extension));

  if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, length, extension) != GIF_OK ||
      EGifPutImageDesc(gif_, left, top, width, height, false, nullptr) != GIF_OK) {
    fail();
    return false;
  }
  // The codes the chooser packed are the ones giflib would pack for its pixels.
  const std::vector<std::uint8_t>& data = chooser_.blocks();
  for (std::size_t block = 0; block < data.size(); block += data[block] + 1u) {
    const int put = block == 0 ? EGifPutCode(gif_, kColourBits, &data[block])
                               : EGifPutCodeNext(gif_, &data[block]);
    if (put != GIF_OK) {
      fail();
      return false;
    }
  }
  if (EGifPutCodeNext(gif_, nullptr) != GIF_OK) {
    fail();
    return false;
  }
  written_cs_ += delay_cs;
  out_->mark_whole();
  return true;
}

std::string GifRecorder::failure_text() const {
  if (out_->error() == ETIMEDOUT) return "its reader took nothing";
  if (out_->error() != 0) return std::strerror(out_->error());
  return gif_ ? gif_reason(gif_->Error) : "unknown error";
}

void GifRecorder::report_stop(const std::string& reason) {
  stopped_ = true;
  release_gif();
  err_.write("zeda: recording stopped: " + reason + out_->end_stopped() + "\n");
}

void GifRecorder::release_gif() {
  GifFileType* gif = gif_;
  gif_ = nullptr;
  has_held_ = false;
  has_pending_ = false;
  // Its trailer cannot reach a file that failed; end_stopped() writes one where it can.
  if (gif) EGifCloseFile(gif, nullptr);
}

void GifRecorder::discard() {
  release_gif();
  out_->abandon();
}

void GifRecorder::fail() { report_stop(failure_text()); }

}  // namespace zeda
