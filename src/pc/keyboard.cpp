// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

namespace zeda {

bool KeyBuffer::push(BiosKey key) {
  if (count_ == kCapacity) return false;
  keys_[(head_ + count_) % kCapacity] = key;
  ++count_;
  return true;
}

std::optional<BiosKey> KeyBuffer::pop() {
  if (count_ == 0) return std::nullopt;
  BiosKey key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

namespace {

// The scan codes whose extended keys the PC keyboard service hands on; every
// other extended key is taken out of the buffer and reads as no key.
bool is_reported_extended(std::uint8_t scan) {
  return scan == 3 || scan == 15 || (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) ||
         (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
         scan == 75 || scan == 77 || (scan >= 79 && scan <= 140);
}

}  // namespace

std::optional<KeyString> key_string(BiosKey key) {
  if (key.code == 0 && key.scan == 0) return std::nullopt;
  // 0xE0 marks the separate arrow and editing keys of an enhanced keyboard; they
  // read like the keypad's.
  if (key.code == 0 || key.code == 0xE0) {
    if (!is_reported_extended(key.scan)) return KeyString();
    return KeyString{'\0', static_cast<char>(key.scan)};
  }
  return KeyString(1, static_cast<char>(key.code));
}

}  // namespace zeda
