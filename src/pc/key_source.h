// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <optional>

#include "host/abandon.h"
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

// A redirected standard input: each poll takes the next byte as a one-character
// key, waiting for it while the screen stays responsive; end of input or a read
// error ends the keys.
//
// A pipe or a terminal is read a byte at a time, so that what the show does not
// take stays there for whoever reads the input next. A regular file is read ahead
// in blocks, and its offset is put back to the first byte not taken when the keys
// are done with (however the show ends, or when the program is abandoned), so that
// the rest of the file stays where it was just the same.
class StreamKeys final : public KeySource, private Unfinished {
 public:
  static constexpr std::size_t kBlockSize = 4096;

  StreamKeys(int fd, Presenter& presenter);
  StreamKeys(const StreamKeys&) = delete;
  StreamKeys& operator=(const StreamKeys&) = delete;
  ~StreamKeys() override { give_back(); }

  std::optional<KeyString> poll() override;
  bool wait_for_any_key() override { return poll().has_value(); }

  // Puts the file's offset back to the first byte not taken; nothing for a pipe.
  void give_back() noexcept;

 private:
  void finish_now() noexcept override { give_back(); }

  int fd_;
  Presenter& presenter_;
  bool read_ahead_ = false;  // a regular file
  std::array<char, kBlockSize> block_{};
  std::size_t taken_ = 0;  // of the block
  std::size_t held_ = 0;   // bytes in the block
};

}  // namespace zeda
