// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "picture/page.h"
#include "picture/sharp_scale.h"
#include "screens/terminal/sixel_image.h"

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
  // kitty: the terminal edits the images it keeps (a=f); otherwise a changed image
  // is sent again whole.
  bool kitty_edits = false;
  friend bool operator==(const GraphicsLimits&, const GraphicsLimits&) = default;
};

// Turns pictures into sixel images or kitty graphics, remembering what the
// terminal shows: the picture is scaled sharply at 4:3 into the pixels of every
// row but the last (which keeps the cursor and the text written meanwhile),
// centred, black around it. Like the text encoder's, each picture is one
// synchronized update that ends with the cursor on the bottom row.
//
// sixel: the terminal keeps nothing but its pixels, so each picture paints only
// the pixels that read a changed picture pixel, leaving the others as they are, in
// the fewest images the terminal takes.
//
// kitty: the terminal keeps the last few pictures as images of their own, at the
// size they are shown. A picture is shown by the held image nearest it, edited
// where it differs (or sent again where the terminal does not edit), or by a new
// image where that costs less; showing another image is a change of placement.
class GraphicsEncoder {
 public:
  // Starts over: the next picture clears the terminal and is drawn whole.
  void reset(TerminalGraphics kind, PixelGrid grid, GraphicsLimits limits);
  // Appends the bytes that bring the terminal from the previous picture to `page`;
  // nothing when no pixel changed.
  void encode(const Page& page, std::string& out);
  // Appends what frees the images a kitty terminal keeps for the encoder.
  static void release(std::string& out);

  // Where the picture lies in the terminal's pixels (the top-left of the first cell
  // is 0, 0).
  ScaleRect picture() const { return picture_; }
  // The scaled picture as the terminal should show it: 0xRRGGBB, every row but the
  // last, `area_width()` pixels a row.
  const std::vector<std::uint32_t>& area() const { return area_; }
  int area_width() const { return area_width_; }
  int area_height() const { return area_height_; }

  // The most images a kitty terminal keeps for the encoder.
  static constexpr int kHeldImages = 8;

 private:
  // A picture a kitty terminal keeps, as image `id`.
  struct Held {
    Page page{};
    int id = 0;
    long used = 0;  // when it was last shown
  };
  // A rectangle of the picture's pixels.
  using Rect = ScaleRect;
  void changed_rects(const PageChanges& changes, std::vector<Rect>& rects) const;
  void write_sixel_changes(const std::vector<Rect>& rects, bool changed_only, std::string& out);
  void write_sixel_piece(const std::vector<Rect>& rects, const Rect& piece, std::string& out);
  bool more_colours_than(const std::vector<Rect>& rects, const Rect& box, int most) const;
  void write_kitty(const Page& page, std::string& out);
  void kitty_transmit(const Held& held, std::string& out);
  void kitty_edit(const Held& held, const std::vector<Rect>& rects, std::string& out);
  void kitty_show(std::size_t index, bool sent, std::string& out);
  void kitty_data(std::string_view keys, const std::uint8_t* bytes, std::size_t size,
                  std::string& out);
  std::size_t fill_rgb(const Rect& rect, bool compress);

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
  // sixel: which pixels of the area to paint, and an image's pixels.
  std::vector<std::uint8_t> paint_;
  std::vector<std::uint32_t> image_;
  SixelScratch sixel_scratch_;         // append_sixel's buffers, kept from image to image
  std::vector<std::uint32_t> before_;  // the pixels of the rectangles to paint, as they were
  // kitty: the images held, the one shown (-1: none) and the cost of a whole one.
  std::vector<Held> held_;
  int displayed_ = -1;
  long uses_ = 0;
  std::size_t whole_bytes_ = 0;
  std::vector<Rect> rects_;
  std::vector<std::uint8_t> rgb_;   // a kitty rectangle's pixels
  std::vector<std::uint8_t> zlib_;  // and compressed
};

}  // namespace zeda
