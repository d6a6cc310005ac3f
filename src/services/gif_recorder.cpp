#include "services/gif_recorder.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "media/recording_file.h"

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

}  // namespace

// The file the GIF goes to, buffered. Writes go on after a signal interrupts them
// (the program ends by signals, and the trailer still has to reach the file); the
// first failure is kept, and every write after it fails too.
class GifOutput {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  GifOutput() { buffer_.reserve(kBufferSize); }
  GifOutput(const GifOutput&) = delete;
  GifOutput& operator=(const GifOutput&) = delete;

  // Opens the file standing for `path`; false, with the reason, when it cannot.
  bool open(const std::string& path, std::string& why) { return file_.open(path, why); }

  // giflib's output function: takes `length` bytes; returns how many it took.
  static int write(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<GifOutput*>(gif->UserData);
    if (out->error_ != 0 || length < 0) return 0;
    out->buffer_.insert(out->buffer_.end(), data, data + length);
    if (out->buffer_.size() >= kBufferSize && !out->flush()) return 0;
    return length;
  }

  // Writes what is buffered; false, with error() set, when the system refuses.
  bool flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
      const ssize_t wrote = ::write(file_.fd(), buffer_.data() + done, buffer_.size() - done);
      if (wrote > 0) {
        done += static_cast<std::size_t>(wrote);
      } else if (wrote < 0 && errno != EINTR) {
        error_ = errno;
      } else if (wrote == 0) {
        error_ = EIO;
      }
    }
    buffer_.clear();
    return error_ == 0;
  }

  // Flushes the file and makes it the recording's; false, with error() set, on
  // failure, when what was written is dropped and an older file stays.
  bool close() {
    if (!flush()) {
      file_.abandon();
      return false;
    }
    if (const int error = file_.commit(); error != 0 && error_ == 0) error_ = error;
    return error_ == 0;
  }

  // Drops what was written; an older file stays.
  void abandon() {
    buffer_.clear();
    file_.abandon();
  }

  // The system's reason for the first failure, or 0.
  int error() const { return error_; }

 private:
  RecordingFile file_;
  std::vector<std::uint8_t> buffer_;
  int error_ = 0;
};

std::unique_ptr<GifRecorder> GifRecorder::create(const std::string& path, TextOut& err,
                                                 std::string& why) {
  auto out = std::make_unique<GifOutput>();
  if (!out->open(path, why)) return nullptr;
  int error = 0;
  GifFileType* gif = EGifOpen(out.get(), &GifOutput::write, &error);
  if (!gif) {
    why = gif_reason(error);
    return nullptr;
  }
  std::unique_ptr<GifRecorder> recorder(new GifRecorder(gif, std::move(out), err));
  if (!put_header(gif)) {
    why = recorder->failure_text();
    recorder->close_quietly();
    return nullptr;
  }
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
    close_quietly();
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
  // The trailer goes to the buffer; the close writes it out.
  int error = 0;
  if (EGifCloseFile(gif, &error) != GIF_OK) {
    out_->abandon();
  } else if (out_->close()) {
    return;
  }
  err_.write("zeda: recording stopped: " +
             (out_->error() != 0 ? std::string(std::strerror(out_->error())) : gif_reason(error)) +
             "\n");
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
  // The bounding rectangle of the change; the first frame is the whole picture.
  int top = 0, bottom = kRows - 1, left = 0, right = kColumns - 1;
  if (has_written_) {
    auto row_differs = [&](int row) {
      const auto offset = static_cast<std::ptrdiff_t>(row) * kColumns;
      return !std::equal(held_.begin() + offset, held_.begin() + offset + kColumns,
                         written_.begin() + offset);
    };
    while (top < kRows && !row_differs(top)) ++top;
    // Folding keeps equal pictures out; should one come anyway, a frame of one
    // pixel still carries its delay.
    if (top == kRows) {
      top = bottom = 0;
      right = 0;
    } else {
      while (!row_differs(bottom)) --bottom;
      left = kColumns - 1;
      right = 0;
      for (int row = top; row <= bottom; ++row) {
        const int offset = row * kColumns;
        for (int column = 0; column < left; ++column) {
          if (held_[offset + column] != written_[offset + column]) {
            left = column;
            break;
          }
        }
        for (int column = kColumns - 1; column > right; --column) {
          if (held_[offset + column] != written_[offset + column]) {
            right = column;
            break;
          }
        }
      }
    }
  }
  const int width = right - left + 1;
  const int height = bottom - top + 1;

  // Unchanged pixels become a colour the changed ones do not use, marked transparent.
  std::array<bool, 16> used{};
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const int at = row * kColumns + column;
      if (!has_written_ || held_[at] != written_[at]) used[held_[at] & 15u] = true;
    }
  }
  int transparent = NO_TRANSPARENT_COLOR;
  if (has_written_) {
    const auto unused = std::find(used.begin(), used.end(), false);
    if (unused != used.end()) transparent = static_cast<int>(unused - used.begin());
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  std::size_t next = 0;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      const int at = row * kColumns + column;
      const bool keep = transparent != NO_TRANSPARENT_COLOR && held_[at] == written_[at];
      pixels[next++] = keep ? static_cast<std::uint8_t>(transparent) : held_[at];
    }
  }

  // A delay longer than one frame can carry continues on frames of one
  // transparent pixel; every part stays at 2 cs or more.
  std::int64_t delay = std::max<std::int64_t>(2, end_cs - written_cs_);
  auto next_part = [&delay] {
    std::int64_t part = std::min(delay, kLongestDelayCs);
    if (delay - part == 1) --part;
    delay -= part;
    return part;
  };
  if (!write_frame(left, top, width, height, transparent, next_part(), pixels.data())) return;
  written_ = held_;
  has_written_ = true;
  while (delay > 0) {
    std::uint8_t clear = 0;
    if (!write_frame(0, 0, 1, 1, clear, next_part(), &clear)) return;
  }
}

bool GifRecorder::write_frame(int left, int top, int width, int height, int transparent,
                              std::int64_t delay_cs, std::uint8_t* pixels) {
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
  for (int row = 0; row < height; ++row) {
    if (EGifPutLine(gif_, pixels + static_cast<std::ptrdiff_t>(row) * width, width) != GIF_OK) {
      fail();
      return false;
    }
  }
  written_cs_ += delay_cs;
  return true;
}

std::string GifRecorder::failure_text() const {
  if (out_->error() != 0) return std::strerror(out_->error());
  return gif_ ? gif_reason(gif_->Error) : "unknown error";
}

void GifRecorder::close_quietly() {
  GifFileType* gif = gif_;
  gif_ = nullptr;
  has_held_ = false;
  has_pending_ = false;
  if (gif) EGifCloseFile(gif, nullptr);
  out_->abandon();
}

void GifRecorder::fail() {
  err_.write("zeda: recording stopped: " + failure_text() + "\n");
  close_quietly();
}

}  // namespace zeda
