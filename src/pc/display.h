// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/result.h"
#include "numbers/single.h"
#include "pc/presenter.h"
#include "picture/page.h"

namespace zeda {

// A pixel of a page, as the window transform maps a logical point onto it.
struct Pixel {
  int column = 0;
  int row = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

// The display layer: the graphics mode with its pages, the logical window and
// plotting. Pages live in memory; every change to the visible page is handed to
// the presenter before the call returns. Each request returns false when the layer
// refuses it; the caller then stops the program with "Illegal function call".
class Display {
 public:
  static constexpr int kGraphicsMode = 7;
  static constexpr int kTextColumns = kColumns / 8;
  static constexpr int kTextRows = kRows / 8;

  // `page_count` is 2, 4 or 8: an adapter with 64, 128 or 256 KiB of display memory.
  Display(int page_count, Presenter& presenter);

  // Enters graphics mode `mode` (only 7 exists) if not yet in it and selects the
  // active and visible pages. Fails with EINVAL and no words for a mode or a page
  // the adapter does not have, and with the screen's line when it cannot be opened.
  Result<void> set_screen(long mode, long active, long visible);
  // Graphics mode: clears the active page to colour 0. Text mode: nothing to do
  // here (the console clears the terminal).
  void clear_screen();
  bool set_colour(long foreground);
  // Lays the logical window (x1, y1)-(x2, y2), y axis up, over the whole page.
  bool set_window(double x1, double y1, double x2, double y2);
  // Sets the pixel that (x, y) maps to on the active page; points off the page are
  // dropped. Colours above 15 are drawn as 15.
  bool plot_point(Single x, Single y, long colour);
  bool copy_page(long source, long destination);

  // Writes text at the text cursor over the visible page, in the foreground colour
  // with the program's own 8 x 8 font, as a teletype does (CR, LF, wrapping,
  // scrolling), and shows it.
  void write_text(std::string_view text);

  // The pixel (x, y) lands on through the window in force, if it is on the page.
  std::optional<Pixel> map_point(Single x, Single y) const;

  bool in_graphics() const { return graphics_; }
  int page_count() const { return page_count_; }
  int active_page() const { return active_; }
  int visible_page() const { return visible_; }
  int foreground() const { return foreground_; }
  bool has_window() const { return has_window_; }
  double scale_x() const { return sx_; }
  double scale_y() const { return sy_; }
  // The page's pixels, exact whenever asked for (a copy onto the visible page that
  // nothing has read yet is made here).
  const Page& page(int number) const {
    if (number == visible_) make_visible();
    return pages_[static_cast<std::size_t>(number)];
  }

 private:
  bool valid_page(long number) const { return number >= 0 && number < page_count_; }
  // The page, about to be written: the visible page is made first where it is still
  // to be copied from this one or is this one.
  Page& page_ref(int number) {
    if (number == visible_ || number == visible_source_) make_visible();
    return pages_[static_cast<std::size_t>(number)];
  }
  // Makes the copy onto the visible page that was put off.
  void make_visible() const;
  // The pixel `at` of the visible page's source is about to change from `was`.
  void note_source_change(std::size_t at, std::uint8_t was);
  void show_visible();
  void draw_glyph(Page& page, int text_row, int text_column, unsigned char c);
  void scroll_text(Page& page);

  Presenter& presenter_;
  int page_count_;
  // Mutable for the copy onto the visible page put off until something reads it:
  // with no screen that shows pictures and no recording, nothing ever does.
  mutable std::array<Page, 8> pages_{};
  // The page the visible page is a copy of still to be made, or -1, and the pixels
  // plotted onto that page since, with what they were (the copy has them so).
  mutable int visible_source_ = -1;
  mutable std::vector<std::pair<std::uint32_t, std::uint8_t>> source_changes_;
  bool graphics_ = false;
  int active_ = 0;
  int visible_ = 0;
  int foreground_ = 15;
  bool has_window_ = false;
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  double sx_ = 0, sy_ = 0;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
};

}  // namespace zeda
