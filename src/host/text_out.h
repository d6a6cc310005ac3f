// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "host/result.h"

namespace zeda {

// Once the program has been asked to end, a reader that takes nothing for this long
// is given up on, so that the end comes.
inline constexpr std::int64_t kEndWriteGraceNs = 2'000'000'000;

// Writes all of `bytes` to `fd`: the one write loop of the console, the terminal
// and the recorders. A reader that takes nothing for a while (a FIFO nobody reads, a
// terminal whose output is held) and a descriptor left non-blocking are waited for
// until there is room, looking at the program's outside events meanwhile (see
// set_write_wait), so that an end can still be asked for. Once an end has been
// requested the write stops at once when `until_end_requested`, and otherwise goes
// on while the reader takes something at least every kEndWriteGraceNs. A success
// when everything was written, else the system's reason as the error's code (no
// words): EINTR when stopped by the end request, ETIMEDOUT when the reader was given
// up on, EIO for a write that took nothing.
Result<void> write_all(int fd, std::string_view bytes, bool until_end_requested = false);

// How long the closing sequences of a terminal (the main screen back, the modes
// restored) wait for a reader that takes nothing before they are given up on.
inline constexpr std::int64_t kClosingPatienceNs = 1'000'000'000;

// Writes all of `bytes` to `fd` without ever blocking in a write: waits for room
// between writes, and gives up once the reader has taken nothing for
// `patience_ns`, whether or not an end has been asked for. For what should get out
// at the end but must not hold it up. A reader given up on is not waited for again
// (the closing sequences that follow get what it takes at once) until it takes
// something. A success when everything was written, else the system's reason as the
// error's code: ETIMEDOUT when the reader was given up on, EIO for a write that took
// nothing.
Result<void> write_patiently(int fd, std::string_view bytes, std::int64_t patience_ns);
// Waits for every reader again, as for one never given up on (the terminal taken
// again after a stop).
void forget_readers_given_up();

// What a write waiting for room does now and then: looks at the events of the
// screen (the window's close button) and asks for the end when one wants it. Only
// this, so that it is safe in the middle of showing a picture. nullptr: nothing.
using WriteWait = void (*)();
void set_write_wait(WriteWait look);

// Standard output for the program's text. Write errors (a closed descriptor, a
// full disk, a reader that went away) are ignored: the show goes on.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view text) = 0;
  // Text that ends the program's use of the output (the terminal cleared after the
  // show): written as write does, but never held by a reader that takes nothing.
  virtual void write_closing(std::string_view text) { write(text); }
};

// Text that goes nowhere.
class NullTextOut final : public TextOut {
 public:
  void write(std::string_view) override {}
};

class FdTextOut final : public TextOut {
 public:
  explicit FdTextOut(int fd) : fd_(fd) {}
  void write(std::string_view text) override { (void)write_all(fd_, text); }
  void write_closing(std::string_view text) override {
    (void)write_patiently(fd_, text, kClosingPatienceNs);
  }

 private:
  int fd_;
};

}  // namespace zeda
