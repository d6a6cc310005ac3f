// SPDX-License-Identifier: MIT
// Reads a video back as the tests do and prints what it holds, one line:
//   codec=h264 size=1600x1200 rate=70/1 frames=3257 duration_us=46528571 colours=16
//   first_lit=0 changes=3257
// after decoding every frame (first_lit: the lit pixels of the first frame; changes: the
// frames whose picture is not the one before, the first included). Exits with 1, the
// reason on stderr, when the file does not read to its end or a frame is not on the next 1/70 s.
// Used by the end-to-end tests: zeda_video_probe FILE
//
// zeda_video_probe FILE FROM TO prints the stored bytes of the frames from FROM up to TO
// (frame numbers, 70 to a second; TO excluded), read without decoding, for the
// benchmarks' figures of a stretch of a recording:
//   bytes=412345 frames=1050

#include <cstdio>
#include <cstdlib>
#include <set>

#include "testing/video_decode.h"

namespace {

int print_stretch(const char* path, long long from, long long to) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, (std::string("file:") + path).c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(format, nullptr) < 0) {
    std::fprintf(stderr, "%s: cannot read\n", path);
    avformat_close_input(&format);
    return 1;
  }
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVPacket* packet = av_packet_alloc();
  long long bytes = 0, frames = 0;
  while (stream >= 0 && packet && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream && packet->pts != AV_NOPTS_VALUE) {
      const AVRational time_base = format->streams[stream]->time_base;
      const long long frame =
          av_rescale_q_rnd(packet->pts, time_base, AVRational{1, 70}, AV_ROUND_NEAR_INF);
      if (frame >= from && frame < to) {
        bytes += packet->size;
        ++frames;
      }
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  if (stream < 0) {
    std::fprintf(stderr, "%s: no video stream\n", path);
    return 1;
  }
  std::printf("bytes=%lld frames=%lld\n", bytes, frames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) {
    av_log_set_level(AV_LOG_QUIET);
    return print_stretch(argv[1], std::atoll(argv[2]), std::atoll(argv[3]));
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeda_video_probe FILE [FROM TO]\n");
    return 2;
  }
  zeda::testing::DecodedVideo video(argv[1]);
  if (!video.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], video.why().c_str());
    return 1;
  }
  std::int64_t frames = 0, index = 0;
  double off_grid_us = 0;
  zeda::Page sampled{};
  std::set<int> colours;
  long first_lit = 0;
  std::int64_t changes = 0;
  zeda::Page previous{};
  while (video.next(index, off_grid_us, sampled)) {
    if (frames == 0 || sampled != previous) ++changes;
    previous = sampled;
    if (frames == 0) {
      for (const std::uint8_t colour : sampled) first_lit += colour != 0 ? 1 : 0;
    }
    if (index != frames || off_grid_us > 500 || off_grid_us < -500) {
      std::fprintf(stderr, "%s: frame %lld is at %lld/70 s\n", argv[1],
                   static_cast<long long>(frames), static_cast<long long>(index));
      return 1;
    }
    colours.insert(sampled.begin(), sampled.end());
    ++frames;
  }
  if (!video.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], video.why().c_str());
    return 1;
  }
  std::printf(
      "codec=%s size=%dx%d rate=%d/%d frames=%lld duration_us=%lld colours=%zu "
      "first_lit=%ld changes=%lld\n",
      avcodec_get_name(video.codec()), video.width(), video.height(), video.frame_rate().num,
      video.frame_rate().den, static_cast<long long>(frames),
      static_cast<long long>(video.duration_us()), colours.size(), first_lit,
      static_cast<long long>(changes));
  return 0;
}
