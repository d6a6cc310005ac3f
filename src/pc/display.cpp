// SPDX-License-Identifier: MIT
#include "pc/display.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pc/font8x8.h"

namespace zeda {

Display::Display(int page_count, Presenter& presenter)
    : presenter_(presenter), page_count_(std::clamp(page_count, 1, 8)) {}

Result<void> Display::set_screen(long mode, long active, long visible) {
  if (graphics_ && mode == kGraphicsMode && active == active_ && visible == visible_) return {};
  if (mode != kGraphicsMode) return Error{EINVAL};
  if (!valid_page(active) || !valid_page(visible)) return Error{EINVAL};
  const bool entering = !graphics_;
  if (entering) {
    if (Result<void> opened = presenter_.open(); !opened) return opened;
    // The mode's pages start blank, and they are blank as made: nothing draws
    // before the graphics mode, and a copy among blank pages leaves them blank.
    visible_source_ = -1;
    graphics_ = true;
    has_window_ = false;
    cursor_row_ = cursor_column_ = 1;
  }
  foreground_ = 15;
  // Only the visible page is ever a copy put off.
  if (visible != visible_) make_visible();
  active_ = static_cast<int>(active);
  const bool visible_changed = entering || visible_ != visible;
  visible_ = static_cast<int>(visible);
  if (visible_changed) show_visible();
  return {};
}

void Display::clear_screen() {
  if (!graphics_) return;
  page_ref(active_).fill(0);
  cursor_row_ = cursor_column_ = 1;
  if (active_ == visible_) show_visible();
}

bool Display::set_colour(long foreground) {
  if (foreground < 0 || foreground > 15) return false;
  foreground_ = static_cast<int>(foreground);
  return true;
}

bool Display::set_window(double x1, double y1, double x2, double y2) {
  if (!graphics_) return false;
  // Equal edges would make the divisions below divide by zero.
  if (x1 == x2 || y1 == y2) return false;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1_ = x1;
  y1_ = y1;
  x2_ = x2;
  y2_ = y2;
  // Divided with a 64-bit significand, then stored as doubles.
  sx_ = static_cast<double>((kColumns - 1) / (Extended(x2) - x1));
  sy_ = static_cast<double>((kRows - 1) / (Extended(y2) - y1));
  has_window_ = true;
  return true;
}

std::optional<Pixel> Display::map_point(Single x, Single y) const {
  Extended column = x;
  Extended row = y;
  if (has_window_) {
    // The products are formed with a 64-bit significand: in double precision the
    // centre, x = 300, would round to column 160 instead of 159.
    column = (Extended(x) - x1_) * Extended(sx_);
    // y runs upwards, so y2_ falls on row 0. With the window (0, 1)-(600, 400), y = 200 gives 200
    // * 199 / 399, about 99.75, and so row 100.
    row = (Extended(y2_) - y) * Extended(sy_);
  }
  // Rounded before the range test, so a point less than half a pixel outside still lands on the
  // edge. The test is negated so that a NaN, which fails every comparison in it, is dropped as
  // well.
  column = nearbyint(column);
  row = nearbyint(row);
  if (!(column >= 0 && column <= kColumns - 1 && row >= 0 && row <= kRows - 1)) {
    return std::nullopt;
  }
  return Pixel{static_cast<int>(column), static_cast<int>(row)};
}

bool Display::plot_point(Single x, Single y, long colour) {
  if (!graphics_) return false;
  const std::optional<Pixel> pixel = map_point(x, y);
  if (!pixel) return true;
  const auto index = static_cast<std::uint8_t>(std::clamp(colour, 0L, 15L));
  const auto at = static_cast<std::size_t>(pixel->row * kColumns + pixel->column);
  if (active_ == visible_) make_visible();
  std::uint8_t& target = pages_[static_cast<std::size_t>(active_)][at];
  if (target == index) return true;
  if (active_ == visible_source_) note_source_change(at, target);
  target = index;
  if (active_ == visible_) show_visible();
  return true;
}

bool Display::copy_page(long source, long destination) {
  if (!valid_page(source) || !valid_page(destination)) return false;
  if (source == destination) return true;
  const int to = static_cast<int>(destination);
  const int from = static_cast<int>(source);
  if (to == visible_ && graphics_ && !presenter_.reads_pictures()) {
    // Nothing looks at the picture now: the copy is made when something reads
    // the page or writes onto it or its source; one put off before is overwritten.
    visible_source_ = from;
    source_changes_.clear();
  } else {
    page_ref(to) = page(from);
  }
  if (to == visible_ && graphics_) show_visible();
  return true;
}

void Display::write_text(std::string_view text) {
  if (!graphics_) return;
  Page& target = page_ref(visible_);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      cursor_column_ = 1;
      continue;
    }
    if (c == '\n') {
      if (++cursor_row_ > kTextRows) {
        scroll_text(target);
        cursor_row_ = kTextRows;
      }
      continue;
    }
    // Wrapping waits for the next drawn character: after column 40 the cursor rests at 41, so a CR
    // and LF there add no blank line.
    if (cursor_column_ > kTextColumns) {
      cursor_column_ = 1;
      if (++cursor_row_ > kTextRows) {
        scroll_text(target);
        cursor_row_ = kTextRows;
      }
    }
    draw_glyph(target, cursor_row_, cursor_column_, c);
    ++cursor_column_;
  }
  // Shown once for the whole text, not for each character.
  show_visible();
}

void Display::draw_glyph(Page& target, int text_row, int text_column, unsigned char c) {
  const std::array<std::uint8_t, 8>& glyph = glyph_8x8(c);
  const int top = (text_row - 1) * 8;
  const int left = (text_column - 1) * 8;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool lit = (glyph[static_cast<std::size_t>(y)] & (0x80u >> x)) != 0;
      // Dark pixels are written as 0 too, so the cell replaces what lay beneath.
      target[static_cast<std::size_t>((top + y) * kColumns + left + x)] =
          lit ? static_cast<std::uint8_t>(foreground_) : 0;
    }
  }
}

void Display::scroll_text(Page& target) {
  constexpr std::size_t kLine = static_cast<std::size_t>(8 * kColumns);
  // The ranges overlap, which memmove allows and memcpy does not. One text row is 8 * 320 = 2560
  // bytes.
  std::memmove(target.data(), target.data() + kLine, target.size() - kLine);
  std::fill(target.end() - static_cast<std::ptrdiff_t>(kLine), target.end(), std::uint8_t{0});
}

void Display::make_visible() const {
  if (visible_source_ < 0) return;
  Page& visible = pages_[static_cast<std::size_t>(visible_)];
  visible = pages_[static_cast<std::size_t>(visible_source_)];
  // The oldest value of a pixel plotted more than once is the one the copy had.
  for (auto change = source_changes_.rbegin(); change != source_changes_.rend(); ++change) {
    visible[change->first] = change->second;
  }
  source_changes_.clear();
  visible_source_ = -1;
}

void Display::note_source_change(std::size_t at, std::uint8_t was) {
  // Beyond a few thousand the copy is cheaper made now.
  constexpr std::size_t kMostChanges = 4096;
  if (source_changes_.size() >= kMostChanges) {
    make_visible();
    return;
  }
  source_changes_.emplace_back(static_cast<std::uint32_t>(at), was);
}

void Display::show_visible() {
  // A picture nobody reads is not made: the presenter paces it alone.
  if (presenter_.reads_pictures()) make_visible();
  presenter_.show(pages_[static_cast<std::size_t>(visible_)]);
}

}  // namespace zeda
