// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/result.h"
#include "media/recording.h"
#include "media/recording_file.h"
#include "picture/page.h"

struct AVBSFContext;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace zeda {

// The video frame: the picture at 1600 x 1200, each pixel 5 wide and 6 tall, as the
// 4:3 screen shows it, with square pixels.
constexpr int kVideoPixelWidth = 5;
constexpr int kVideoPixelHeight = 6;
constexpr int kVideoWidth = kColumns * kVideoPixelWidth;
constexpr int kVideoHeight = kRows * kVideoPixelHeight;
// The display's refresh rate: one frame per refresh.
constexpr int kVideoFramesPerSecond = 70;

// Whether the FFmpeg libraries have the encoder of `format` (H.264 or VP9).
bool video_encoder_available(RecordingFormat format);

// Encodes pictures as a video at a constant 70 frames a second: H.264 in MP4 (the
// index at the front, so that it plays while it loads) or VP9 in WebM, 4:2:0 with
// the BT.709 matrix in limited range, the form every player takes. The same
// pictures give the same bytes: the encoders run a fixed number of threads, and
// the file holds no time of writing and no library versions.
//
// Not thread-safe: one thread calls everything.
class VideoEncoder {
 public:
  // Starts the video at `path`: the file (see RecordingFile), the encoder and the
  // container's header. With RecordingPace::kShowGoesOn the encoder takes settings
  // that keep up with the pictures in real time, at a larger file. Fails, with the
  // reason in one line, when it cannot.
  static Result<std::unique_ptr<VideoEncoder>> create(const std::string& path,
                                                      RecordingFormat format, RecordingPace pace);

  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;
  // Drops the video, unless finish() completed it: an older file stays.
  ~VideoEncoder();

  // Shows `page` from frame `index` on; the picture before it is repeated up to
  // there. Indices start at 0 and increase. False, with error() set, when the
  // video failed; every later call fails too.
  bool add(const Page& page, std::int64_t index);
  // Repeats the last picture up to frame `end_index` (exclusive), writes what the
  // encoder holds and the container's index, and makes the file the recording.
  // False, with error() set, when that failed; the file is then dropped.
  bool finish(std::int64_t end_index);

  // Why the video failed: the system's or the library's reason.
  const std::string& error() const { return error_; }

  // From then on, a FIFO whose reader takes nothing for kEndWriteGraceNs is given up
  // on, so that the end comes. The one call another thread may make.
  void end_soon() { ending_ = true; }

 private:
  VideoEncoder(RecordingFormat format, RecordingPace pace) : format_(format), pace_(pace) {}
  // Each step of the start fails with the reason in one line.
  Result<void> start(const std::string& path);
  // The encoder of the format: libx264 or libvpx-vp9.
  const char* codec_name() const;
  // The muxer, the encoder, the stream, the frame and the packet.
  Result<void> make_contexts(const AVCodec* codec);
  // The video's size, rate, colours and keyframes, and the encoder's threads.
  void describe_video();
  // Starts the encoder with its settings for the pace.
  Result<void> open_codec(const AVCodec* codec);
  // The stream's parameters and time, from the encoder's.
  Result<void> set_up_stream();
  // The filter that leaves x264's messages out of the stream.
  Result<void> set_up_filter();
  // The frame the pictures are drawn into, in the encoder's form.
  Result<void> make_frame();
  // The muxer's output: the file, or the descriptor of a FIFO or device.
  Result<void> open_output();
  // The container's header.
  Result<void> write_header();
  // Puts `page` into the frame, converted and scaled.
  bool draw(const Page& page);
  // Sends the frame at `index` to the encoder (`last`: the end) and writes the
  // packets it gives.
  bool encode(bool last, std::int64_t index);
  // Whether each frame is told which frames it refers to: the real-time WebM's.
  bool refers_to_pages() const;
  // Tells the frame about to be sent which of the encoder's frames it refers to,
  // and which it replaces; false when there is no memory for that.
  bool set_references();
  // Passes the packet through the stream filter (`last`: the end) and writes what
  // comes out.
  bool filter(bool last);
  bool write_packet();
  bool fail(int code, const char* what);
  void release();
  // The muxer's output to a FIFO or device: written through the descriptor, waiting
  // for room a slice at a time (see end_soon).
  static int write_in_place(void* opaque, std::uint8_t* data, int size);
  // Closes the muxer's output; the first error of its writes, or 0.
  int close_io();

  RecordingFormat format_;
  RecordingPace pace_;
  RecordingFile file_;
  AVFormatContext* format_context_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVBSFContext* filter_ = nullptr;
  bool own_io_ = false;  // the muxer's output is write_in_place's
  std::atomic<bool> ending_ = false;
  bool failed_ = false;
  std::string error_;

  bool has_picture_ = false;
  Page picture_{};
  std::int64_t next_index_ = 0;
  // For set_references: the frames sent to the encoder, what each of the six slots
  // referred to holds and when it was last written (a count of writes), the slot of
  // the picture before, and whether the frame about to be sent is a new picture.
  std::int64_t frames_sent_ = 0;
  std::array<Page, 6> kept_{};
  std::array<std::int64_t, 6> written_{};
  std::int64_t writes_ = 0;
  int last_slot_ = 0;
  bool fresh_ = false;
};

}  // namespace zeda
