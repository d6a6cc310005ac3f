// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zeda {

// The pixels of a GIF frame as giflib's encoder will take them (EGifPutLine, row
// after row, one code stream for the frame), with 16 colours: a code size of 4,
// clear code 16, end code 17, new strings from 18 until the table holds 4095, when
// the encoder writes a clear code and starts again.
//
// A pixel that a frame leaves as it was may be written either as the transparent
// colour or as its own colour: both show the same picture. choose_frame_pixels()
// picks between the two, string by string, the way that makes the encoder's
// current string go on furthest: from each string's start it looks for the longest
// string of the encoder's table (as the encoder will have built it) that the
// pixels can be written as, and writes them so. Unchanged pixels around erased
// dots then join the run of the colour around them instead of breaking it.
struct FramePixels {
  std::vector<std::uint8_t> colour;  // the pixel's colour
  std::vector<std::uint8_t> free;    // 1 where it may be written transparent instead
};

class CodeTable;

// Chooses frame after frame, with one table kept for them all.
class FramePixelChooser {
 public:
  FramePixelChooser();
  ~FramePixelChooser();
  FramePixelChooser(const FramePixelChooser&) = delete;
  FramePixelChooser& operator=(const FramePixelChooser&) = delete;

  // The values to write: `colour` where the pixel is fixed, `colour` or
  // `transparent` where it is free. `transparent` is a colour no fixed pixel uses;
  // a negative one (no transparency) fixes every pixel.
  const std::vector<std::uint8_t>& choose(const FramePixels& pixels, int transparent);
  // The codes giflib writes for the last choice: the first clear code, one code a
  // string, the clear codes of a full table and the end code.
  std::size_t codes() const { return codes_; }
  // The last choice's image data as the encoder writes it after the code size: its
  // codes packed in sub-blocks, each after its length, without the empty block that
  // ends them.
  const std::vector<std::uint8_t>& blocks() const { return blocks_; }

 private:
  std::unique_ptr<CodeTable> table_;
  std::vector<std::uint8_t> blocks_;
  // Kept from frame to frame, so that their memory is not asked for again.
  std::vector<std::uint8_t> values_, path_, best_path_;
  std::size_t codes_ = 0;
};

// The codes giflib writes for `values` as one frame, as codes() counts them.
std::size_t gif_frame_codes(const std::vector<std::uint8_t>& values);

}  // namespace zeda
