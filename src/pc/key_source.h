// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "pc/keyboard.h"
#include "pc/presenter.h"

namespace zeda {

// Where read_key takes its keys from: the keyboard buffer that the screen fills
// when standard input is the console, or the bytes of a redirected standard input.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Takes at most one key: the key string, empty when no key is waiting, or nothing
  // when the input has ended (the program then ends as if by end_program).
  virtual std::optional<KeyString> poll() = 0;
  // The fatal report's key wait: empties the buffer, then waits for any one key.
  // Returns false when the input ends first.
  virtual bool wait_for_any_key() = 0;
};

// Keys typed on the screen in use, through the 15-key buffer.
class ConsoleKeys final : public KeySource {
 public:
  explicit ConsoleKeys(Presenter& presenter) : presenter_(presenter) {}
  std::optional<KeyString> poll() override;
  bool wait_for_any_key() override;

 private:
  Presenter& presenter_;
};

// A redirected standard input: each poll reads the next byte as a one-character
// key, waiting for it while the screen stays responsive; end of input or a read
// error ends the keys.
class StreamKeys final : public KeySource {
 public:
  StreamKeys(int fd, Presenter& presenter) : fd_(fd), presenter_(presenter) {}
  std::optional<KeyString> poll() override;
  bool wait_for_any_key() override { return poll().has_value(); }

 private:
  int fd_;
  Presenter& presenter_;
};

}  // namespace zeda
