// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/page.h"
#include "pc/sharp_scale.h"

namespace zeda {

// How the picture is drawn on a terminal: its own pixels, as sixel images or with
// the kitty graphics protocol, or text cells.
enum class TerminalGraphics { kText, kSixel, kKitty };

// What the user asked for: the best the terminal offers, or one of them.
enum class GraphicsChoice { kAuto, kSixel, kKitty, kText };

// The terminal's grid: its cells and their size in pixels.
struct PixelGrid {
  int columns = 0;
  int rows = 0;
  int cell_width = 0;
  int cell_height = 0;
  friend bool operator==(const PixelGrid&, const PixelGrid&) = default;
};

// The limits of a terminal's images.
struct GraphicsLimits {
  int colour_registers = 16;  // sixel: colours one image may use
  int max_width = 1000;       // the largest image
  int max_height = 1000;
};

// Turns pictures into sixel images or kitty graphics, remembering what the
// terminal shows: the picture is scaled sharply at 4:3 into the pixels of every
// row but the last (which keeps the cursor and the text written meanwhile),
// centred, black around it, and each picture redraws only the tiles, whole cells
// each, that hold a changed pixel. Like the text encoder's, each picture is one
// synchronized update that ends with the cursor on the bottom row.
class GraphicsEncoder {
 public:
  // Starts over: the next picture clears the terminal and is drawn whole.
  void reset(TerminalGraphics kind, PixelGrid grid, GraphicsLimits limits);
  // Appends the bytes that bring the terminal from the previous picture to `page`;
  // nothing when no pixel changed.
  void encode(const Page& page, std::string& out);

  // Where the picture lies in the terminal's pixels (the top-left of the first cell
  // is 0, 0).
  ScaleRect picture() const { return picture_; }
  // The scaled picture as the terminal should show it: 0xRRGGBB, every row but the
  // last, `area_width()` pixels a row.
  const std::vector<std::uint32_t>& area() const { return area_; }
  int area_width() const { return area_width_; }
  int area_height() const { return area_height_; }

 private:
  struct Tile {
    int column = 0;  // the first cell
    int row = 0;
    int columns = 0;  // its size in cells
    int rows = 0;
  };
  void mark_changes(const PageChanges& changes);
  void mark_all();
  void write_tiles(std::string& out);
  void write_sixel(const Tile& tile, std::string& out);
  void write_kitty(const Tile& tile, std::size_t id, std::string& out);

  TerminalGraphics kind_ = TerminalGraphics::kSixel;
  PixelGrid grid_;
  GraphicsLimits limits_;
  ScaleRect picture_;
  SharpTables tables_;
  int area_width_ = 0;
  int area_height_ = 0;
  std::vector<std::uint32_t> area_;
  Page shown_{};
  bool whole_ = true;
  // The tiles, row by row; a tile is `tile_columns_` x `tile_rows_` cells, less at
  // the right and bottom edges of the picture's cells.
  int first_column_ = 0;
  int first_row_ = 0;
  int end_column_ = 0;
  int end_row_ = 0;
  int tile_columns_ = 1;
  int tile_rows_ = 1;
  int tiles_across_ = 0;
  int tiles_down_ = 0;
  std::vector<bool> dirty_;
  std::vector<std::uint8_t> rgb_;   // a kitty tile's pixels
  std::vector<std::uint8_t> zlib_;  // and compressed
};

// One sixel image of `width` x `height` 0xRRGGBB pixels, rows `pitch` apart: its
// colours become registers (at most `registers`; beyond that each pixel takes the
// nearest of the picture's 16 colours), and every pixel is painted.
void append_sixel(const std::uint32_t* pixels, int width, int height, std::size_t pitch,
                  int registers, std::string& out);

// A zlib stream of `bytes`, compressed for pixels: one deflate block with fixed
// codes whose repeats are the pixel before (3 bytes back) and the one above
// (`stride` bytes back), which is most of line art.
void append_zlib(const std::uint8_t* bytes, std::size_t size, std::size_t stride,
                 std::vector<std::uint8_t>& out);

// Base64 of `bytes`, appended to `out`.
void append_base64(const std::uint8_t* bytes, std::size_t size, std::string& out);

}  // namespace zeda
