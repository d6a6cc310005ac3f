// SPDX-License-Identifier: MIT
// Reads a video back as the tests do and prints what it holds, one line:
//   codec=h264 size=1600x1200 rate=70/1 frames=3257 duration_us=46528571 colours=16
//   first_lit=0 changes=3257
// after decoding every frame (first_lit: the lit pixels of the first frame; changes: the
// frames whose picture is not the one before, the first included). Exits with 1, the
// reason on stderr, when the file does not read to its end or a frame is not on the next 1/70 s.
// Used by the end-to-end tests: zeda_video_probe FILE

#include <cstdio>
#include <set>

#include "testing/video_decode.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zeda_video_probe FILE\n");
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
