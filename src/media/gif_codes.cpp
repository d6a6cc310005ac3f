// SPDX-License-Identifier: MIT
#include "media/gif_codes.h"

#include <algorithm>
#include <array>
#include <memory>

namespace zeda {

namespace {

constexpr int kColours = 16;
constexpr int kFirstString = 18;  // after the 16 colours, the clear code and the end code
constexpr int kTableFull = 4095;  // giflib clears its table when the next code would be this
// How often the search for one string may follow both choices of a pixel, where
// both go on as strings of the table; beyond that it keeps to the preferred one.
constexpr int kSearchBranches = 16;

}  // namespace

// The encoder's table of strings, as a tree: the string `code` followed by the
// colour `c` is the string next[code][c], or absent (0: no string is code 0's child).
class CodeTable {
 public:
  CodeTable() { reset(); }
  void reset() {
    std::fill(next_.begin(), next_.begin() + std::max(used_, kColours), Row{});
    used_ = kFirstString;
  }
  int child(int code, int colour) const { return next_[code][colour]; }
  bool full() const { return used_ >= kTableFull; }
  // The code the next new string gets.
  int next_code() const { return used_; }
  int add(int code, int colour) {
    next_[code][colour] = static_cast<std::uint16_t>(used_);
    return used_++;
  }
  // Takes back the string add() just made.
  void remove(int code, int colour) {
    next_[code][colour] = 0;
    --used_;
  }

 private:
  using Row = std::array<std::uint16_t, kColours>;
  std::array<Row, kTableFull> next_{};
  int used_ = kColours;
};

namespace {

constexpr int kClearCode = kColours;
constexpr int kEndCode = kColours + 1;

// The codes as the encoder packs them: least significant bit first, 5 bits wide
// at first, a bit wider each time the table's next code no longer fits, back to 5
// after a clear code; in sub-blocks of at most 255 bytes, each after its length.
class CodeWriter {
 public:
  explicit CodeWriter(std::vector<std::uint8_t>& blocks) : blocks_(blocks) { blocks_.clear(); }

  // Writes `code` while the table's next code is `next`.
  void put(int code, int next) {
    bits_in_ |= static_cast<std::uint32_t>(code) << held_bits_;
    held_bits_ += width_;
    while (held_bits_ >= 8) {
      put_byte(static_cast<std::uint8_t>(bits_in_));
      bits_in_ >>= 8;
      held_bits_ -= 8;
    }
    if (next >= (1 << width_) && width_ < 12) ++width_;
  }
  void cleared() { width_ = kColourBits + 1; }
  // Writes the bits still held, in a last byte.
  void end() {
    if (held_bits_ > 0) put_byte(static_cast<std::uint8_t>(bits_in_));
    bits_in_ = 0;
    held_bits_ = 0;
  }

 private:
  static constexpr int kColourBits = 4;

  void put_byte(std::uint8_t byte) {
    if (block_left_ == 0) {
      block_start_ = blocks_.size();
      blocks_.push_back(0);
      block_left_ = 255;
    }
    blocks_.push_back(byte);
    ++blocks_[block_start_];
    --block_left_;
  }

  std::vector<std::uint8_t>& blocks_;
  std::uint32_t bits_in_ = 0;
  int held_bits_ = 0;
  int width_ = kColourBits + 1;
  std::size_t block_start_ = 0;
  int block_left_ = 0;
};

class Planner {
 public:
  Planner(const FramePixels& pixels, int transparent, CodeTable& table, CodeWriter& out,
          std::vector<std::uint8_t>& path, std::vector<std::uint8_t>& best_path)
      : out_(out),
        colour_(pixels.colour),
        free_(pixels.free),
        transparent_(transparent),
        size_(colour_.size()),
        path_(path),
        best_path_(best_path),
        table_(table) {
    table_.reset();
    path_.resize(size_);
    best_path_.resize(size_);
  }

  void run(std::vector<std::uint8_t>& values, std::size_t& codes) {
    values.resize(size_);
    codes = 1;  // the clear code every frame starts with
    out_.put(kClearCode, table_.next_code());
    std::size_t at = 0;
    int previous = -1;
    while (at < size_) {
      // The encoder writes the previous string, then adds it followed by this
      // one's first pixel to its table, or clears a full table.
      if (previous >= 0) out_.put(previous, table_.next_code());
      const bool clears = previous >= 0 && table_.full();
      if (clears) {
        out_.put(kClearCode, table_.next_code());
        out_.cleared();
        table_.reset();
        ++codes;
      }
      const bool adds = previous >= 0 && !clears;
      best_length_ = 0;
      for (const int first : choices(at, at > 0 ? values[at - 1] : -1)) {
        if (first < 0) continue;
        if (adds) table_.add(previous, first);
        branches_ = kSearchBranches;
        path_[at] = static_cast<std::uint8_t>(first);
        search(first, at + 1, at);
        if (adds) table_.remove(previous, first);
      }
      if (adds) table_.add(previous, best_path_[at]);
      std::copy(best_path_.begin() + static_cast<std::ptrdiff_t>(at),
                best_path_.begin() + static_cast<std::ptrdiff_t>(at + best_length_),
                values.begin() + static_cast<std::ptrdiff_t>(at));
      previous = best_code_;
      at += best_length_;
      ++codes;
    }
    if (previous >= 0) out_.put(previous, table_.next_code());
    out_.put(kEndCode, table_.next_code());
    out_.end();
    ++codes;  // the end code
  }

 private:
  // The values pixel `at` may be written as (-1: no second one), the one that
  // repeats `before` (the value written before it) first: of two strings as long,
  // the one that keeps a run going is kept.
  std::array<int, 2> choices(std::size_t at, int before) const {
    const int own = colour_[at];
    if (transparent_ < 0 || free_[at] == 0 || transparent_ == own) return {own, -1};
    if (before == transparent_) return {transparent_, own};
    return {own, transparent_};
  }

  // The string `code` covers pixels [start, at), as path_ holds them: goes on along
  // every choice the table has a string for, keeping the longest. Where both choices
  // go on, the preferred one is followed first, so that it is kept of two as long.
  void search(int code, std::size_t at, std::size_t start) {
    while (at < size_) {
      const std::array<int, 2> choice = choices(at, path_[at - 1]);
      const int first = table_.child(code, choice[0]);
      const int second = choice[1] < 0 ? 0 : table_.child(code, choice[1]);
      int taken = first != 0 ? 0 : second != 0 ? 1 : -1;
      if (taken < 0) break;
      if (first != 0 && second != 0 && branches_ > 0) {
        --branches_;
        path_[at] = static_cast<std::uint8_t>(choice[0]);
        search(first, at + 1, start);
        taken = 1;
      }
      path_[at] = static_cast<std::uint8_t>(choice[static_cast<std::size_t>(taken)]);
      code = taken == 0 ? first : second;
      ++at;
    }
    if (at - start > best_length_) {
      best_length_ = at - start;
      best_code_ = code;
      std::copy(path_.begin() + static_cast<std::ptrdiff_t>(start),
                path_.begin() + static_cast<std::ptrdiff_t>(at),
                best_path_.begin() + static_cast<std::ptrdiff_t>(start));
    }
  }

  CodeWriter& out_;
  const std::vector<std::uint8_t>& colour_;
  const std::vector<std::uint8_t>& free_;
  int transparent_;
  std::size_t size_;
  std::vector<std::uint8_t>& path_;
  std::vector<std::uint8_t>& best_path_;
  std::size_t best_length_ = 0;
  int best_code_ = 0;
  int branches_ = 0;
  CodeTable& table_;
};

}  // namespace

FramePixelChooser::FramePixelChooser() : table_(std::make_unique<CodeTable>()) {}
FramePixelChooser::~FramePixelChooser() = default;

const std::vector<std::uint8_t>& FramePixelChooser::choose(const FramePixels& pixels,
                                                           int transparent) {
  CodeWriter out(blocks_);
  Planner(pixels, transparent, *table_, out, path_, best_path_).run(values_, codes_);
  return values_;
}

std::size_t gif_frame_codes(const std::vector<std::uint8_t>& values) {
  FramePixelChooser chooser;
  chooser.choose({values, std::vector<std::uint8_t>(values.size(), 0)}, -1);
  return chooser.codes();
}

}  // namespace zeda
