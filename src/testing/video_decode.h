// SPDX-License-Identifier: MIT
#pragma once

// A written video read back through the same libraries, as a player reads it: the
// stream's description, then every frame decoded, converted to RGB with the
// matrix and range the stream declares, and sampled at the centre of every 5 x 6
// block, each sample taken as the nearest of the 16 colours.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "picture/page.h"

namespace zeda::testing {

// Opens the container, picks its video stream and starts a decoder, all in the constructor; a step
// that fails stores its reason and returns early, leaving ok() false. Check ok() before the stream
// accessors, since they dereference pointers that an early return can leave null. Each call of
// next() then feeds packets to the decoder until one frame comes out, turns its timestamp into a
// frame index and passes the picture to sample(). The decoder's position, the RGB buffer and the
// worst distance carry over from call to call, so frames can be read once, in order.
class DecodedVideo {
 public:
  explicit DecodedVideo(const std::string& path) {
    av_log_set_level(AV_LOG_QUIET);
    // The "file:" prefix names the protocol, so a path that contains a colon is not taken for
    // another one.
    int code = avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, nullptr);
    if (code < 0) {
      why_ = "cannot open: " + text(code);
      return;
    }
    code = avformat_find_stream_info(format_, nullptr);
    if (code < 0) {
      why_ = "no stream information: " + text(code);
      return;
    }
    const AVCodec* decoder = nullptr;
    stream_index_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_index_ < 0 || !decoder) {
      why_ = "no video stream";
      return;
    }
    stream_ = format_->streams[stream_index_];
    codec_ = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec_, stream_->codecpar);
    codec_->thread_count = 1;
    code = avcodec_open2(codec_, decoder, nullptr);
    if (code < 0) {
      why_ = "cannot start the decoder: " + text(code);
      return;
    }
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    // Needs stream_ to be set, as width() and height() read from it. Three bytes a pixel with no
    // padding, matching the stride used in sample().
    rgb_.resize(static_cast<std::size_t>(width()) * height() * 3);
    ok_ = true;
  }
  ~DecodedVideo() {
    // These calls accept null pointers, so the destructor also works after a constructor that
    // stopped half way.
    sws_freeContext(scale_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
  }
  DecodedVideo(const DecodedVideo&) = delete;
  DecodedVideo& operator=(const DecodedVideo&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

  AVCodecID codec() const { return stream_->codecpar->codec_id; }
  int width() const { return stream_->codecpar->width; }
  int height() const { return stream_->codecpar->height; }
  AVRational sample_aspect_ratio() const { return stream_->codecpar->sample_aspect_ratio; }
  AVPixelFormat pixel_format() const {
    return static_cast<AVPixelFormat>(stream_->codecpar->format);
  }
  AVRational frame_rate() const { return stream_->avg_frame_rate; }
  AVRational real_frame_rate() const { return stream_->r_frame_rate; }
  // The container's duration, in microseconds.
  std::int64_t duration_us() const { return format_->duration; }

  // Decodes the next frame: its time in frames of 1/70 s (the presentation time,
  // rounded to the nearest frame, with the error in `off_grid_us`), and the picture
  // sampled from it. False at the end of the stream or on a decoding error (why()).
  bool next(std::int64_t& index, double& off_grid_us, Page& sampled) {
    // At the plain end of the stream ok() stays true, while a failure clears it; that is how a
    // caller tells the two apart after false.
    if (!ok_) return false;
    for (;;) {
      // Asks for a frame before reading more, because one packet may yield no frame yet or
      // several. EAGAIN means that the decoder wants input.
      const int got = avcodec_receive_frame(codec_, frame_);
      if (got == 0) break;
      if (got == AVERROR_EOF) return false;
      if (got != AVERROR(EAGAIN)) return fail("cannot decode: " + text(got));
      if (flushed_) return false;
      const int read = av_read_frame(format_, packet_);
      if (read == AVERROR_EOF) {
        flushed_ = true;
        // A null packet starts draining: the decoder hands out the frames it still holds back,
        // then reports AVERROR_EOF. Without it the last pictures could be lost.
        avcodec_send_packet(codec_, nullptr);
        continue;
      }
      if (read < 0) return fail("cannot read: " + text(read));
      if (packet_->stream_index == stream_index_) {
        const int sent = avcodec_send_packet(codec_, packet_);
        // The decoder keeps its own reference to the data, so the packet is released here, before
        // the error check, on success and failure alike.
        av_packet_unref(packet_);
        if (sent < 0) return fail("cannot decode: " + text(sent));
      } else {
        av_packet_unref(packet_);
      }
    }
    const std::int64_t pts = frame_->best_effort_timestamp;
    const double seconds = static_cast<double>(pts - start_pts()) * av_q2d(stream_->time_base);
    const double frames = seconds * 70;
    // With a time base of 1/1000 and a pts 14 ticks after the start, frames is 0.98, index becomes
    // 1 and off_grid_us about -286: negative means earlier than the grid.
    index = static_cast<std::int64_t>(frames + 0.5);
    off_grid_us = (frames - static_cast<double>(index)) / 70 * 1e6;
    sample(sampled);
    av_frame_unref(frame_);
    return true;
  }

  // The largest distance (in RGB, squared) of a sample from its nearest colour.
  int worst_distance() const { return worst_; }

 private:
  static std::string text(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
  }
  // Always returns false, so that next() can report and leave in one statement; with ok_ cleared,
  // later calls stop at once.
  bool fail(std::string why) {
    why_ = std::move(why);
    ok_ = false;
    return false;
  }
  std::int64_t start_pts() const {
    // Subtracted from each pts, so a stream that starts at a nonzero time still counts from its
    // declared start.
    return stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
  }

  void sample(Page& sampled) {
    const auto source = static_cast<AVPixelFormat>(frame_->format);
    // Reuses the context while size and format stay the same and replaces it otherwise. Input and
    // output sizes are equal, so no pixels are blended by resizing.
    scale_ = sws_getCachedContext(scale_, frame_->width, frame_->height, source, frame_->width,
                                  frame_->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr,
                                  nullptr);
    const int matrix = frame_->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    const int full_range = frame_->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    // Set before the conversion, or the scaler would use its own defaults. The output is
    // full-range RGB, with brightness 0 and contrast and saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scale_, sws_getCoefficients(matrix), full_range,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    std::uint8_t* planes[1] = {rgb_.data()};
    const int strides[1] = {frame_->width * 3};
    sws_scale(scale_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const int x = column * 5 + 2;
        // Row 2 of 0 to 5 is the upper of the two middle rows; column 2 of 0 to 4 is the exact
        // middle.
        const int y = row * 6 + 2;
        const std::uint8_t* rgb = &rgb_[(static_cast<std::size_t>(y) * frame_->width + x) * 3];
        int best = 0;
        int best_distance = std::numeric_limits<int>::max();
        for (int i = 0; i < 16; ++i) {
          const int dr = rgb[0] - static_cast<int>(kPalette[i] >> 16 & 0xFF);
          const int dg = rgb[1] - static_cast<int>(kPalette[i] >> 8 & 0xFF);
          const int db = rgb[2] - static_cast<int>(kPalette[i] & 0xFF);
          const int distance = dr * dr + dg * dg + db * db;
          // Differences of 3, -4 and 0 give a distance of 25. The strict comparison keeps the
          // lowest index on a tie.
          if (distance < best_distance) {
            best_distance = distance;
            best = i;
          }
        }
        // Never reset, so it covers every frame sampled so far.
        if (best_distance > worst_) worst_ = best_distance;
        sampled[static_cast<std::size_t>(row) * kColumns + column] =
            static_cast<std::uint8_t>(best);
      }
    }
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  // Belongs to format_ and goes with it, so it is not freed separately.
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scale_ = nullptr;
  int stream_index_ = -1;
  // Set once the draining packet is sent, so that next() does not read the file again after its
  // end.
  bool flushed_ = false;
  bool ok_ = false;
  std::string why_;
  std::vector<std::uint8_t> rgb_;
  int worst_ = 0;
};

}  // namespace zeda::testing
