// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zeda {

// The result of read_key: empty when no key is waiting, one character for a key
// with a character code, NUL plus the scan code for an extended key.
using KeyString = std::string;

// A key as the PC keyboard service reports it: a character code, 0 for an
// extended key, and the key's scan code. Ctrl+Break is {0, 0}.
struct BiosKey {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  friend bool operator==(const BiosKey&, const BiosKey&) = default;
};

// The keyboard buffer: a queue of at most 15 keys, like the PC's. Keys pushed
// while it is full are dropped; it never grows.
class KeyBuffer {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Queues `key`; returns false when the buffer is full and the key was dropped.
  bool push(BiosKey key);
  // Takes the oldest key, or nothing when the buffer is empty.
  std::optional<BiosKey> pop();
  void clear() { head_ = count_ = 0; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  std::array<BiosKey, kCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The key string read_key returns for `key`: one character for a key with a
// character code, NUL plus scan code for the extended keys the PC reports, and
// the empty string for the extended keys it filters out. Nothing for Ctrl+Break,
// which read_key skips.
std::optional<KeyString> key_string(BiosKey key);

// Common key strings.
inline const KeyString kEnterKey = "\r";
inline const KeyString kEscKey = "\x1b";
inline const KeyString kLeftArrowKey = std::string("\0K", 2);
inline const KeyString kRightArrowKey = std::string("\0M", 2);

}  // namespace zeda
