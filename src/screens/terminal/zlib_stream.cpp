// SPDX-License-Identifier: MIT
#include "screens/terminal/zlib_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zeda {

namespace {

// Writes bits for deflate, least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Between calls fewer than 8 bits stay in `bits_`, so a value of up to 32 bits fits. `value`
  // must have no bits set above `count`, or they would spill into what is put next.
  void put(std::uint32_t value, int count) {
    bits_ |= static_cast<std::uint64_t>(value) << filled_;
    filled_ += count;
    while (filled_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      filled_ -= 8;
    }
  }
  // A Huffman code goes most significant bit first.
  void put_code(std::uint32_t code, int count) {
    // Since `put` sends the lowest bit first, the code is mirrored: 0x30 in 8 bits (00110000) goes
    // in as 0x0C (00001100).
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((code >> i) & 1u) << (count - 1 - i);
    put(reversed, count);
  }
  // Pads the last byte with zero bits, so that the checksum after it starts on a byte boundary.
  void finish() {
    if (filled_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_));
    bits_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t bits_ = 0;
  int filled_ = 0;
};

// A literal or length symbol in deflate's fixed Huffman code.
void put_symbol(BitWriter& bits, int symbol) {
  if (symbol < 144) {
    bits.put_code(static_cast<std::uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    bits.put_code(static_cast<std::uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    bits.put_code(static_cast<std::uint32_t>(symbol - 256), 7);
  } else {
    bits.put_code(static_cast<std::uint32_t>(0xC0 + symbol - 280), 8);
  }
}

// Indexed by length symbol minus 257: the shortest length each symbol stands for. The table below
// gives the number of extra bits that are added to it.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// `length` must be 3 to 258 and `distance` 1 to 32768; a smaller one would run the search below
// index 0. Length 20 at distance 960 gives symbol 269 (base 19) with 1 in 2 extra bits, then
// distance code 19 (base 769) with 191 in 8 extra bits.
void put_match(BitWriter& bits, int length, int distance) {
  // Searching from the top gives length 258 its own symbol without extra bits, although the one
  // before could reach it with 5.
  int code = 28;
  while (kLengthBase[static_cast<std::size_t>(code)] > length) --code;
  put_symbol(bits, 257 + code);
  bits.put(static_cast<std::uint32_t>(length - kLengthBase[static_cast<std::size_t>(code)]),
           kLengthExtra[static_cast<std::size_t>(code)]);
  int dcode = 29;
  while (kDistanceBase[static_cast<std::size_t>(dcode)] > distance) --dcode;
  bits.put_code(static_cast<std::uint32_t>(dcode), 5);
  bits.put(static_cast<std::uint32_t>(distance - kDistanceBase[static_cast<std::size_t>(dcode)]),
           kDistanceExtra[static_cast<std::size_t>(dcode)]);
}

// How many bytes from `at` repeat those `distance` before, at most `most`.
std::size_t match_length(const std::uint8_t* bytes, std::size_t at, std::size_t distance,
                         std::size_t most) {
  std::size_t length = 0;
  // Compares eight bytes at a time while they fit in `most`; the byte loop after it finds the
  // exact end. The two ranges may overlap, as deflate allows a match longer than its distance.
  while (length + 8 <= most) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, bytes + at + length, 8);
    std::memcpy(&b, bytes + at + length - distance, 8);
    if (a != b) break;
    length += 8;
  }
  while (length < most && bytes[at + length] == bytes[at + length - distance]) ++length;
  return length;
}

}  // namespace

void append_zlib(const std::uint8_t* bytes, std::size_t size, std::size_t stride,
                 std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);
  BitWriter bits(out);
  bits.put(1, 1);  // the last block
  bits.put(1, 2);  // fixed Huffman codes
  constexpr std::size_t kLongest = 258;
  constexpr std::size_t kFarthest = 32768;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t most = std::min(kLongest, size - at);
    std::size_t best = 0;
    std::size_t best_distance = 0;
    // On a tie the first distance stays, and 3 has the shorter code, with no extra bits.
    for (const std::size_t distance : {std::size_t{3}, stride}) {
      // A distance beyond `at` would read before the buffer, so the first byte is always a
      // literal.
      if (distance == 0 || distance > at || distance > kFarthest) continue;
      const std::size_t length = match_length(bytes, at, distance, most);
      if (length > best) {
        best = length;
        best_distance = distance;
      }
    }
    // Deflate has no match shorter than 3. Twelve equal bytes with a stride of 12 or more become
    // three literals and one match of 9 at distance 3.
    if (best >= 3) {
      put_match(bits, static_cast<int>(best), static_cast<int>(best_distance));
      at += best;
    } else {
      put_symbol(bits, bytes[at]);
      ++at;
    }
  }
  // The end-of-block symbol, needed even when `size` is 0.
  put_symbol(bits, 256);
  bits.finish();
  // Adler-32 of the bytes, most significant byte first.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::size_t i = 0; i < size;) {
    // 5552 bytes is the longest run after which `b` still fits in 32 bits, so the remainders are
    // taken only that often.
    const std::size_t stop = std::min(size, i + 5552);
    for (; i < stop; ++i) {
      a += bytes[i];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  const std::uint32_t adler = (b << 16) | a;
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
}

}  // namespace zeda
