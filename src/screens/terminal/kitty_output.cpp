// SPDX-License-Identifier: MIT
// The kitty side of the graphics encoder: the images the terminal keeps, edited,
// placed and sent.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "screens/terminal/base64.h"
#include "screens/terminal/terminal_graphics.h"
#include "screens/terminal/terminal_sequences.h"
#include "screens/terminal/zlib_stream.h"

namespace zeda {

namespace {

using sequences::append_number;
using sequences::move_to_shortest;

// ",key=value" onto the keys of a graphics command.
void append_key(std::string& keys, std::string_view key, long value) {
  // The comma comes first, so `keys` must already begin with a key.
  keys.push_back(',');
  keys += key;
  keys.push_back('=');
  append_number(keys, value);
}

// How many pixels differ between two pages.
long differing(const Page& a, const Page& b) {
  // Goes by the size of `a`; `b` must be at least as long.
  long count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
  return count;
}

}  // namespace

void GraphicsEncoder::release(std::string& out) {
  out += "\x1b_Ga=d,d=A,q=2\x1b\\";
  // Images not placed are not among those on the screen.
  for (char id = '1'; id < '1' + kHeldImages; ++id) {
    static_assert(kHeldImages <= 9, "one digit an id");
    out += "\x1b_Ga=d,d=I,i=";
    out.push_back(id);
    out += ",q=2\x1b\\";
  }
}

// Finds the held image nearest to `page`, then takes the cheapest way to show it: place it again,
// edit it, or send the whole picture under a new or a reused id. The pixels come from area_, which
// must already hold the picture of `page`.
void GraphicsEncoder::write_kitty(const Page& page, std::string& out) {
  if (held_.empty()) {
    held_.push_back(Held{page, 1, 0});
    kitty_transmit(held_.front(), out);
    kitty_show(0, true, out);
    return;
  }
  // A negative `fewest` means none compared yet; among equals the earliest held image wins.
  std::size_t best = 0;
  long fewest = -1;
  for (std::size_t i = 0; i < held_.size(); ++i) {
    const long count = differing(held_[i].page, page);
    if (fewest < 0 || count < fewest) {
      fewest = count;
      best = i;
    }
  }
  if (fewest == 0) {
    kitty_show(best, false, out);
    return;
  }
  const bool room = held_.size() < static_cast<std::size_t>(kHeldImages);
  changed_rects(page_changes(held_[best].page, page), rects_);
  // An edit sends each rectangle's pixels as base64 RGB, with its command.
  std::size_t edit_bytes = 0;
  for (const Rect& rect : rects_) {
    // Three bytes a pixel become four in base64, and 64 allows for the command: a 10 x 10
    // rectangle counts as 464. Compression is not reckoned in.
    edit_bytes += static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 4 + 64;
  }
  const auto transmit_into = [&](std::size_t index) {
    held_[index].page = page;
    kitty_transmit(held_[index], out);
    kitty_show(index, true, out);
  };
  if (room && (!limits_.kitty_edits || edit_bytes * 4 > whole_bytes_)) {
    // A new image where edits cost more than a quarter of one: what is held stays
    // for the pictures it is near.
    held_.push_back(Held{page, static_cast<int>(held_.size()) + 1, 0});
    transmit_into(held_.size() - 1);
  } else if (!limits_.kitty_edits) {
    transmit_into(best);
  } else if (edit_bytes > whole_bytes_) {
    // With no room left and edits dearer than a whole image, the one shown longest ago gives up
    // its id and page.
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < held_.size(); ++i) {
      if (held_[i].used < held_[oldest].used) oldest = i;
    }
    transmit_into(oldest);
  } else {
    // The held page must follow the edit, since later pictures are compared with it.
    held_[best].page = page;
    kitty_edit(held_[best], rects_, out);
    kitty_show(best, false, out);
  }
}

// `rect` is relative to the picture, whose corner lies at picture_.x, picture_.y in area_. The
// result is the byte count in zlib_ when compressing, else in rgb_; the next call overwrites both.
std::size_t GraphicsEncoder::fill_rgb(const Rect& rect, bool compress) {
  rgb_.resize(static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 3);
  std::uint8_t* to = rgb_.data();
  for (int row = 0; row < rect.h; ++row) {
    const std::uint32_t* from = area_.data() +
                                static_cast<std::size_t>(picture_.y + rect.y + row) * area_width_ +
                                static_cast<std::size_t>(picture_.x + rect.x);
    for (int column = 0; column < rect.w; ++column) {
      *to++ = static_cast<std::uint8_t>(from[column] >> 16);
      *to++ = static_cast<std::uint8_t>(from[column] >> 8);
      *to++ = static_cast<std::uint8_t>(from[column]);
    }
  }
  if (!compress) return rgb_.size();
  zlib_.clear();
  append_zlib(rgb_.data(), rgb_.size(), static_cast<std::size_t>(rect.w) * 3, zlib_);
  return zlib_.size();
}

void GraphicsEncoder::kitty_data(std::string_view keys, const std::uint8_t* bytes, std::size_t size,
                                 std::string& out) {
  // Pieces of at most 4096 base64 bytes (3072 bytes).
  constexpr std::size_t kPiece = 3072;
  // The first piece goes out even when `size` is 0, and it alone carries the keys. 3072 divides by
  // three, so '=' can only end the last piece: 7000 bytes go as 3072, 3072 and 856, with m=1, m=1,
  // m=0.
  for (std::size_t at = 0; at == 0 || at < size; at += kPiece) {
    const bool more = at + kPiece < size;
    out += "\x1b_G";
    if (at == 0) {
      out += keys;
      out.push_back(',');
    }
    out += more ? "m=1;" : "m=0;";
    append_base64(bytes + at, std::min(kPiece, size - at), out);
    out += "\x1b\\";
  }
}

void GraphicsEncoder::kitty_transmit(const Held& held, std::string& out) {
  const std::size_t before = out.size();
  fill_rgb(Rect{0, 0, picture_.w, picture_.h}, true);
  std::string keys = "a=t,f=24,o=z";
  append_key(keys, "s", picture_.w);
  append_key(keys, "v", picture_.h);
  append_key(keys, "i", held.id);
  keys += ",q=2";
  kitty_data(keys, zlib_.data(), zlib_.size(), out);
  // The measured cost of a whole image, commands included, against which write_kitty() weighs the
  // next edits.
  whole_bytes_ = out.size() - before;
}

void GraphicsEncoder::kitty_edit(const Held& held, const std::vector<Rect>& rects,
                                 std::string& out) {
  for (const Rect& rect : rects) {
    // Compressed only where that pays for itself.
    const std::size_t raw = static_cast<std::size_t>(rect.w) * static_cast<std::size_t>(rect.h) * 3;
    // Small rectangles skip the attempt; others must shrink below four fifths. At 3072 raw bytes,
    // 2457 compressed is accepted and 2458 is not.
    const bool compress = raw >= 3072 && fill_rgb(rect, true) * 5 < raw * 4;
    if (!compress) fill_rgb(rect, false);
    // a=f with r=1 changes the image's first frame in place, x and y being the rectangle's corner
    // within it.
    std::string keys = "a=f,r=1";
    append_key(keys, "i", held.id);
    append_key(keys, "x", rect.x);
    append_key(keys, "y", rect.y);
    append_key(keys, "s", rect.w);
    append_key(keys, "v", rect.h);
    keys += compress ? ",f=24,o=z,q=2" : ",f=24,q=2";
    if (compress) {
      kitty_data(keys, zlib_.data(), zlib_.size(), out);
    } else {
      kitty_data(keys, rgb_.data(), rgb_.size(), out);
    }
  }
}

void GraphicsEncoder::kitty_show(std::size_t index, bool sent, std::string& out) {
  Held& held = held_[index];
  // Stamped even when nothing is written below, so the image on screen counts as the most recently
  // used.
  held.used = ++uses_;
  // The placement stays through an edit; an image sent anew is placed anew.
  const auto shown = static_cast<int>(index);
  if (displayed_ == shown && !sent) return;
  if (displayed_ >= 0 && displayed_ != shown) {
    // The small i removes the placement but keeps the image data, so the image can be placed again
    // without being sent.
    out += "\x1b_Ga=d,d=i,i=";
    append_number(out, held_[static_cast<std::size_t>(displayed_)].id);
    out += ",q=2\x1b\\";
  }
  displayed_ = shown;
  const int cw = grid_.cell_width;
  const int ch = grid_.cell_height;
  // An image is placed at the cursor's cell, and X and Y add the rest in pixels: with cells 10
  // wide, a picture at x = 25 goes to column 2 with X=5.
  move_to_shortest(out, picture_.y / ch, picture_.x / cw);
  out += "\x1b_Ga=p,i=";
  append_number(out, held.id);
  out += ",p=1,";
  // The picture's offset into its first cell, where it has one.
  if (picture_.x % cw > 0) {
    out += "X=";
    append_number(out, picture_.x % cw);
    out.push_back(',');
  }
  if (picture_.y % ch > 0) {
    out += "Y=";
    append_number(out, picture_.y % ch);
    out.push_back(',');
  }
  // C=1 leaves the cursor where it is.
  out += "C=1,q=2\x1b\\";
}

}  // namespace zeda
