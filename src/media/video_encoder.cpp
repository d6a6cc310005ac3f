// SPDX-License-Identifier: MIT
#include "media/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/host.h"
#include "host/program_end.h"
#include "host/signals_blocked.h"
#include "host/text_out.h"

namespace zeda {

namespace {

// In real time the frames of three seconds share a keyframe, so that a player can
// seek near any moment without decoding far back: after each keyframe the next
// five frames have no page of the loop to refer to, so that a keyframe a second
// would make the file twice as large. A recording the show waits for is made to be
// shared: a keyframe every five seconds keeps it small, as a keyframe of the whole
// picture costs as much as a second of the drawing.
constexpr int kRealTimeKeyframeInterval = 3 * kVideoFramesPerSecond;
constexpr int kKeyframeInterval = 5 * kVideoFramesPerSecond;
// Both encoders run this many threads, whatever the machine has: the output
// depends on it, and has to be the same on every machine.
constexpr int kEncoderThreads = 2;

// A palette colour in 8-bit Y'CbCr with the BT.709 matrix in limited range.
struct YCbCr {
  std::uint8_t y, cb, cr;
};

std::array<YCbCr, 16> ycbcr_palette() {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  std::array<YCbCr, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double r = (kPalette[i] >> 16 & 0xFF) / 255.0;
    const double g = (kPalette[i] >> 8 & 0xFF) / 255.0;
    const double b = (kPalette[i] & 0xFF) / 255.0;
    const double y = kr * r + kg * g + kb * b;
    const double pb = (b - y) / (2 * (1 - kb));
    const double pr = (r - y) / (2 * (1 - kr));
    table[i] = {static_cast<std::uint8_t>(std::lround(16 + 219 * y)),
                static_cast<std::uint8_t>(std::lround(128 + 224 * pb)),
                static_cast<std::uint8_t>(std::lround(128 + 224 * pr))};
  }
  return table;
}

const std::array<YCbCr, 16> kYCbCr = ycbcr_palette();

// The window's WebM keeps the last picture of each of the six pages, the drawing's
// and playback's loop, in six of the encoder's eight slots, and refers each new
// picture to its page's last (see VideoEncoder::set_references).
constexpr int kPagesReferred = 6;

// The muxer's buffer for a FIFO or device.
constexpr int kInPlaceBufferSize = 64 * 1024;

std::string av_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The failure of a library call that gave `code`, in `words`: its code is the
// system's error number where the library passed one on.
Error av_error(int code, std::string words) {
  constexpr int kLastSystemError = 4095;
  return Error{code < 0 && -code <= kLastSystemError ? -code : 0, std::move(words)};
}

// What the libraries write straight to stderr while it lives (x264 reports a failed
// allocation so, past every log setting) is kept off it and can be read instead.
class StderrCapture {
 public:
  StderrCapture() : handle_(host().capture_standard_error().value_or(-1)) {}
  ~StderrCapture() {
    if (handle_ >= 0) host().end_error_capture(handle_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The first line written so far, without the library's "[error]:" tags.
  std::string text() const {
    if (handle_ < 0) return {};
    std::string line = host().captured_error(handle_, kMostRead);
    line = line.substr(0, line.find('\n'));
    if (const std::size_t tag = line.find("]: "); tag != std::string::npos) {
      line.erase(0, tag + 3);
    }
    for (char& c : line) {
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return line;
  }

 private:
  static constexpr std::size_t kMostRead = 511;
  int handle_;
};

// Whether the system gives this process another thread now.
bool thread_available() {
  Result<std::thread> probe = host().start_quiet_thread([] {});
  if (!probe) return false;
  probe->join();
  return true;
}

// Why an encoder did not start, in words: the library says only "Generic error in an
// external library" when the encoder itself refused, and that is most often a limit
// on threads (ulimit -u) or memory (ulimit -v), which the encoder may have written.
std::string start_failure(int code, const std::string& said) {
  if (code == AVERROR_EXTERNAL && !thread_available()) {
    return "the system gives it no thread (" + std::string(std::strerror(EAGAIN)) + ")";
  }
  if (code == AVERROR_EXTERNAL && !said.empty()) return said;
  return av_text(code);
}

struct Dictionary {
  ~Dictionary() { av_dict_free(&entries); }
  void set(const char* key, const char* value) { av_dict_set(&entries, key, value, 0); }
  AVDictionary* entries = nullptr;
};

// The encoder's settings for the pace. Settings measured on the whole show: each
// keeps the colour of every block of every frame (decoded again, the nearest of the
// 16 colours is the picture's) with a margin. Line art on black loses its chroma
// first, so x264 quantises chroma more finely than luma. With the show waiting for
// the encoder both take their thorough settings, which make a file small enough to
// share: x264's slow preset tuned for animation, and VP9 at good quality. The
// drawing puts each frame on the next of six pages, so a frame is the one six
// before with a few dots more: x264 keeps eight frames to refer to and no B-frames
// (with them the file is twice as large, and single dots lose their colour). In
// real time both take faster settings, which keep the colours at a larger file:
// x264's fastest preset, with six frames to refer to so that each picture is the
// one six before (the drawing's pages, playback's loop) and costs next to nothing
// (with one, a window's playback is 2.4 MB a second; with six, 0.26), and VP9 at
// real-time speed 7 with its mode for screen content (without it, colours of single
// pixels are lost). VP9 refers to three of the eight frames it keeps, and which
// ones is the caller's to say only in its mode for layered streams: two temporal
// layers turn that on, every frame stays in the first (the layers are not in the
// stream, which any player plays as it plays any VP9), and each frame is told its
// references (see set_references). The layers' bit rates are ignored in the
// quality mode; the drawing is 0.03 MB a second, playback 0.07, where with the
// encoder's own choice of references playback was 1.2 MB a second and did not keep
// up on two cores. Speed 8 takes a quarter less time and leaves a smaller margin to
// the colours; 6 and 5 take more for little.
void set_encoder_options(Dictionary& options, RecordingFormat format, RecordingPace pace) {
  const bool real_time = pace == RecordingPace::kShowGoesOn;
  if (format == RecordingFormat::kMp4) {
    options.set("preset", real_time ? "ultrafast" : "slow");
    if (!real_time) options.set("tune", "animation");
    options.set("crf", "26");
    options.set("profile", "high");
    options.set("x264-params",
                real_time ? "chroma-qp-offset=-6:ref=6" : "chroma-qp-offset=-6:bframes=0:ref=8");
  } else {
    options.set("deadline", real_time ? "realtime" : "good");
    options.set("cpu-used", real_time ? "7" : "4");
    if (real_time) {
      options.set("tune-content", "screen");
      options.set("ts-parameters",
                  "ts_number_layers=2:ts_target_bitrate=1000,2000:ts_rate_decimator=2,1:"
                  "ts_periodicity=2:ts_layer_id=0,0");
    }
    options.set("crf", real_time ? "30" : "32");
    options.set("b", "0");
    options.set("row-mt", "1");
    options.set("tile-columns", "2");
    options.set("lag-in-frames", "0");
  }
}

}  // namespace

bool video_encoder_available(RecordingFormat format) {
  return avcodec_find_encoder_by_name(format == RecordingFormat::kMp4 ? "libx264" : "libvpx-vp9") !=
         nullptr;
}

Result<std::unique_ptr<VideoEncoder>> VideoEncoder::create(const std::string& path,
                                                           RecordingFormat format,
                                                           RecordingPace pace) {
  std::unique_ptr<VideoEncoder> encoder(new VideoEncoder(format, pace));
  if (Result<void> started = encoder->start(path); !started) return std::move(started).error();
  return encoder;
}

VideoEncoder::~VideoEncoder() { release(); }

Result<void> VideoEncoder::start(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name());
  if (!codec) return Error{0, std::string("this FFmpeg has no ") + codec_name() + " encoder"};
  if (Result<void> opened = file_.open(path); !opened) return opened;
  // The libraries' own messages would break into the show's output; failures come
  // back as codes and are reported once, in the program's words.
  av_log_set_level(AV_LOG_QUIET);
  if (Result<void> made = make_contexts(codec); !made) return made;
  if (Result<void> opened = open_codec(codec); !opened) return opened;
  if (Result<void> set = set_up_stream(); !set) return set;
  if (Result<void> made = make_frame(); !made) return made;
  if (Result<void> opened = open_output(); !opened) return opened;
  return write_header();
}

const char* VideoEncoder::codec_name() const {
  return format_ == RecordingFormat::kMp4 ? "libx264" : "libvpx-vp9";
}

Result<void> VideoEncoder::make_contexts(const AVCodec* codec) {
  const int code = avformat_alloc_output_context2(
      &format_context_, nullptr, format_ == RecordingFormat::kMp4 ? "mp4" : "webm", nullptr);
  if (code < 0 || !format_context_) {
    return av_error(code, av_text(code));
  }
  format_context_->flags |= AVFMT_FLAG_BITEXACT;

  codec_ = avcodec_alloc_context3(codec);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  stream_ = avformat_new_stream(format_context_, nullptr);
  if (!codec_ || !frame_ || !packet_ || !stream_) {
    return Error{ENOMEM, av_text(AVERROR(ENOMEM))};
  }
  describe_video();
  return {};
}

void VideoEncoder::describe_video() {
  codec_->width = kVideoWidth;
  codec_->height = kVideoHeight;
  codec_->sample_aspect_ratio = {1, 1};
  codec_->time_base = {1, kVideoFramesPerSecond};
  codec_->framerate = {kVideoFramesPerSecond, 1};
  codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  codec_->color_range = AVCOL_RANGE_MPEG;
  codec_->color_primaries = AVCOL_PRI_BT709;
  codec_->color_trc = AVCOL_TRC_BT709;
  codec_->colorspace = AVCOL_SPC_BT709;
  const bool real_time = pace_ == RecordingPace::kShowGoesOn;
  codec_->gop_size = real_time ? kRealTimeKeyframeInterval : kKeyframeInterval;
  codec_->thread_count = kEncoderThreads;
  codec_->flags |= AV_CODEC_FLAG_BITEXACT;
  if (format_context_->oformat->flags & AVFMT_GLOBALHEADER) {
    codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
}

Result<void> VideoEncoder::open_codec(const AVCodec* codec) {
  Dictionary options;
  set_encoder_options(options, format_, pace_);
  int code;
  std::string said;
  {
    // The encoders start their threads here; they take none of the program's signals.
    const SignalsBlocked blocked;
    const StderrCapture capture;
    code = avcodec_open2(codec_, codec, &options.entries);
    said = capture.text();
  }
  if (code < 0) {
    return av_error(code, std::string("cannot start the ") + codec_name() +
                              " encoder: " + start_failure(code, said));
  }
  return {};
}

Result<void> VideoEncoder::set_up_stream() {
  const int code = avcodec_parameters_from_context(stream_->codecpar, codec_);
  if (code < 0) {
    return av_error(code, av_text(code));
  }
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;
  if (format_ != RecordingFormat::kMp4) return {};
  return set_up_filter();
}

Result<void> VideoEncoder::set_up_filter() {
  // x264 writes its version and settings into the stream as a message (an SEI
  // unit); the stream leaves out every such message, as nothing it needs is in them.
  const AVBitStreamFilter* filter = av_bsf_get_by_name("filter_units");
  int code = filter ? av_bsf_alloc(filter, &filter_) : AVERROR_BSF_NOT_FOUND;
  if (code >= 0) code = avcodec_parameters_copy(filter_->par_in, stream_->codecpar);
  if (code >= 0) {
    filter_->time_base_in = codec_->time_base;
    code = av_opt_set(filter_->priv_data, "remove_types", "6", 0);
  }
  if (code >= 0) code = av_bsf_init(filter_);
  if (code >= 0) code = avcodec_parameters_copy(stream_->codecpar, filter_->par_out);
  if (code < 0) {
    return av_error(code, "cannot set up the stream filter: " + av_text(code));
  }
  return {};
}

Result<void> VideoEncoder::make_frame() {
  frame_->format = codec_->pix_fmt;
  frame_->width = codec_->width;
  frame_->height = codec_->height;
  frame_->color_range = codec_->color_range;
  frame_->color_primaries = codec_->color_primaries;
  frame_->color_trc = codec_->color_trc;
  frame_->colorspace = codec_->colorspace;
  const int code = av_frame_get_buffer(frame_, 0);
  if (code < 0) {
    return av_error(code, av_text(code));
  }
  return {};
}

// The file is opened by its own name, so that the muxer can read it back to move
// the index to the front; only the file protocol is ever used, whatever the name
// looks like. A FIFO or device is written through its descriptor, where nothing is
// read back.
Result<void> VideoEncoder::open_output() {
  if (file_.in_place()) {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kInPlaceBufferSize));
    format_context_->pb = buffer ? avio_alloc_context(buffer, kInPlaceBufferSize, 1, this, nullptr,
                                                      &write_in_place, nullptr)
                                 : nullptr;
    if (!format_context_->pb) {
      av_free(buffer);
      return Error{ENOMEM, av_text(AVERROR(ENOMEM))};
    }
    own_io_ = true;
    return {};
  }
  const std::string url = "file:" + file_.written_path();
  format_context_->url = av_strdup(url.c_str());
  format_context_->protocol_whitelist = av_strdup("file");
  Dictionary io_options;
  io_options.set("protocol_whitelist", "file");
  const int code =
      avio_open2(&format_context_->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &io_options.entries);
  if (code < 0) {
    return av_error(code, av_text(code));
  }
  return {};
}

Result<void> VideoEncoder::write_header() {
  Dictionary muxer_options;
  if (format_ == RecordingFormat::kMp4) {
    // Where the file cannot be read back, the index goes with each second's frames.
    muxer_options.set("movflags", file_.in_place() ? "+frag_keyframe+empty_moov+default_base_moof"
                                                   : "+faststart");
  }
  const int code = avformat_write_header(format_context_, &muxer_options.entries);
  if (code < 0) {
    return av_error(code, av_text(code));
  }
  return {};
}

bool VideoEncoder::add(const Page& page, std::int64_t index) {
  if (failed_) return false;
  if (has_picture_) {
    while (next_index_ < index) {
      if (!encode(false, next_index_++)) return false;
    }
  }
  if (!has_picture_ || page != picture_) {
    if (!draw(page)) return false;
    picture_ = page;
    has_picture_ = true;
    fresh_ = true;
  }
  next_index_ = std::max(next_index_, index);
  return encode(false, next_index_++);
}

bool VideoEncoder::finish(std::int64_t end_index) {
  if (failed_) return false;
  if (has_picture_) {
    while (next_index_ < end_index) {
      if (!encode(false, next_index_++)) return false;
    }
  }
  if (!encode(true, 0)) return false;
  int code = av_write_trailer(format_context_);
  if (code < 0) return fail(code, "cannot complete the video");
  code = close_io();
  if (code < 0) return fail(code, nullptr);
  if (const int error = error_code(file_.commit()); error != 0) {
    return fail(AVERROR(error), nullptr);
  }
  release();
  return true;
}

bool VideoEncoder::draw(const Page& page) {
  const int code = av_frame_make_writable(frame_);
  if (code < 0) return fail(code, nullptr);
  std::uint8_t* const y_plane = frame_->data[0];
  std::uint8_t* const cb_plane = frame_->data[1];
  std::uint8_t* const cr_plane = frame_->data[2];
  const int y_stride = frame_->linesize[0];
  const int cb_stride = frame_->linesize[1];
  const int cr_stride = frame_->linesize[2];
  // A block of 5 x 6 covers whole pairs of rows, so chroma never mixes two rows of
  // the picture; across a row, every fifth pair of columns straddles two pixels and
  // takes the mean of their chroma. The centre of every block keeps its own colour.
  constexpr int kChromaRowsPerPixel = kVideoPixelHeight / 2;
  for (int row = 0; row < kRows; ++row) {
    const std::uint8_t* source = &page[static_cast<std::size_t>(row) * kColumns];
    std::uint8_t* y_row = y_plane + static_cast<std::ptrdiff_t>(row) * kVideoPixelHeight * y_stride;
    for (int column = 0; column < kColumns; ++column) {
      std::memset(y_row + column * kVideoPixelWidth, kYCbCr[source[column] & 15u].y,
                  kVideoPixelWidth);
    }
    for (int copy = 1; copy < kVideoPixelHeight; ++copy) {
      std::memcpy(y_row + static_cast<std::ptrdiff_t>(copy) * y_stride, y_row, kVideoWidth);
    }
    std::uint8_t* cb_row =
        cb_plane + static_cast<std::ptrdiff_t>(row) * kChromaRowsPerPixel * cb_stride;
    std::uint8_t* cr_row =
        cr_plane + static_cast<std::ptrdiff_t>(row) * kChromaRowsPerPixel * cr_stride;
    for (int x = 0; x < kVideoWidth / 2; ++x) {
      const YCbCr& left = kYCbCr[source[2 * x / kVideoPixelWidth] & 15u];
      const YCbCr& right = kYCbCr[source[(2 * x + 1) / kVideoPixelWidth] & 15u];
      cb_row[x] = static_cast<std::uint8_t>((left.cb + right.cb + 1) / 2);
      cr_row[x] = static_cast<std::uint8_t>((left.cr + right.cr + 1) / 2);
    }
    for (int copy = 1; copy < kChromaRowsPerPixel; ++copy) {
      std::memcpy(cb_row + static_cast<std::ptrdiff_t>(copy) * cb_stride, cb_row, kVideoWidth / 2);
      std::memcpy(cr_row + static_cast<std::ptrdiff_t>(copy) * cr_stride, cr_row, kVideoWidth / 2);
    }
  }
  return true;
}

bool VideoEncoder::encode(bool last, std::int64_t index) {
  int code;
  if (last) {
    code = avcodec_send_frame(codec_, nullptr);
  } else {
    frame_->pts = index;
    if (refers_to_pages() && !set_references()) {
      return fail(AVERROR(ENOMEM), "cannot encode the video");
    }
    code = avcodec_send_frame(codec_, frame_);
  }
  if (code < 0) return fail(code, "cannot encode the video");
  for (;;) {
    code = avcodec_receive_packet(codec_, packet_);
    if (code == AVERROR_EOF && filter_) return filter(true);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return fail(code, "cannot encode the video");
    // Every frame lasts one refresh; the container learns the last one's from here.
    if (packet_->duration <= 0) packet_->duration = 1;
    if (!(filter_ ? filter(false) : write_packet())) return false;
  }
}

bool VideoEncoder::refers_to_pages() const {
  return format_ == RecordingFormat::kWebm && pace_ == RecordingPace::kShowGoesOn;
}

namespace {

// How many pixels of two pictures differ.
std::size_t differences(const Page& a, const Page& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

}  // namespace

// Six of the encoder's slots keep the pictures last shown of the six pages. A
// picture that one of them holds already (playback: a page comes round, a picture
// stays, or the recorder had to leave one out and the frame repeats the one before)
// refers to that slot and takes its place, refining its colours. Any other picture
// (the drawing: a page with a few dots more) refers to the slot that holds the
// picture nearest to it, normally its page six pictures before, and takes the place
// of the slot written longest ago, which is that page's too while the pages come
// round in turn. After a keyframe, which fills every slot, the slots after its own
// are taken in turn. Each frame refers to the picture before as well ("golden").
bool VideoEncoder::set_references() {
  const bool keyframe = frames_sent_ % kRealTimeKeyframeInterval == 0;
  ++frames_sent_;
  frame_->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  const int before = last_slot_;
  int refer = last_slot_;
  int write = last_slot_;
  if (keyframe) {
    kept_.fill(picture_);
    // The slot after the last one, then the others in turn, the last one newest.
    for (int k = 1; k <= kPagesReferred; ++k) {
      written_[static_cast<std::size_t>((before + k) % kPagesReferred)] = writes_++;
    }
  } else if (fresh_) {
    std::size_t nearest = differences(kept_[static_cast<std::size_t>(refer)], picture_);
    for (int slot = 0; slot < kPagesReferred && nearest > 0; ++slot) {
      const std::size_t count = differences(kept_[static_cast<std::size_t>(slot)], picture_);
      if (count < nearest) {
        nearest = count;
        refer = slot;
      }
    }
    write = refer;
    if (nearest > 0) {
      write =
          static_cast<int>(std::min_element(written_.begin(), written_.end()) - written_.begin());
      kept_[static_cast<std::size_t>(write)] = picture_;
    }
  }
  if (!keyframe) written_[static_cast<std::size_t>(write)] = writes_++;
  fresh_ = false;
  char config[200];
  std::snprintf(config, sizeof config,
                "rfc_update_buffer_slot=%d:rfc_lst_fb_idx=%d:rfc_gld_fb_idx=%d:"
                "rfc_alt_fb_idx=%d:rfc_reference_last=1:rfc_reference_golden=%d:"
                "rfc_reference_alt_ref=0",
                1 << write, refer, before, before, refer != before ? 1 : 0);
  last_slot_ = write;
  return av_dict_set(&frame_->metadata, "ref-frame-config", config, 0) >= 0;
}

bool VideoEncoder::filter(bool last) {
  int code = av_bsf_send_packet(filter_, last ? nullptr : packet_);
  if (code < 0) return fail(code, "cannot encode the video");
  for (;;) {
    code = av_bsf_receive_packet(filter_, packet_);
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
    if (code < 0) return fail(code, "cannot encode the video");
    if (!write_packet()) return false;
  }
}

bool VideoEncoder::write_packet() {
  av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
  packet_->stream_index = stream_->index;
  const int code = av_write_frame(format_context_, packet_);
  av_packet_unref(packet_);
  return code >= 0 || fail(code, nullptr);
}

bool VideoEncoder::fail(int code, const char* what) {
  failed_ = true;
  // A FIFO's reader given up on (see end_soon) is no fault of the connection.
  const std::string reason = code == AVERROR(ETIMEDOUT) ? "its reader took nothing" : av_text(code);
  error_ = what ? std::string(what) + ": " + reason : reason;
  // A video cut short has no index and plays nowhere: nothing is kept, and an older
  // file stays. A FIFO's or device's reader already has what was written.
  if (!file_.in_place()) error_ += "; nothing of it could be kept";
  release();
  return false;
}

int VideoEncoder::write_in_place(void* opaque, std::uint8_t* data, int size) {
  auto* encoder = static_cast<VideoEncoder*>(opaque);
  const int fd = encoder->file_.fd();
  Host& system = host();
  std::int64_t stalled_since = -1;
  int done = 0;
  while (done < size) {
    const Result<int> ready = system.wait_ready(fd, true, kWaitSliceNs);
    if (!ready && ready.error().code != EINTR) return AVERROR(ready.error().code);
    if (!ready || *ready == 0) {
      if (!encoder->ending_) continue;
      if (stalled_since < 0) stalled_since = system.monotonic_ns();
      if (system.monotonic_ns() - stalled_since > kEndWriteGraceNs) return AVERROR(ETIMEDOUT);
      continue;
    }
    // A write of atomic_write_size() bytes fits whenever the wait reports room.
    const std::size_t chunk =
        std::min(static_cast<std::size_t>(size - done), system.atomic_write_size());
    const Result<std::size_t> wrote = system.write(fd, data + done, chunk);
    if (!wrote) {
      const int error = wrote.error().code;
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      return AVERROR(error);
    }
    if (*wrote == 0) return AVERROR(EIO);
    done += static_cast<int>(*wrote);
    stalled_since = -1;
  }
  return done;
}

int VideoEncoder::close_io() {
  if (!format_context_ || !format_context_->pb) return 0;
  if (!own_io_) return avio_closep(&format_context_->pb);
  AVIOContext* io = format_context_->pb;
  format_context_->pb = nullptr;
  avio_flush(io);
  const int code = io->error;
  av_freep(&io->buffer);
  avio_context_free(&io);
  return code;
}

void VideoEncoder::release() {
  if (format_context_) {
    close_io();
    avformat_free_context(format_context_);
    format_context_ = nullptr;
  }
  avcodec_free_context(&codec_);
  av_bsf_free(&filter_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  stream_ = nullptr;
  file_.abandon();
}

}  // namespace zeda
