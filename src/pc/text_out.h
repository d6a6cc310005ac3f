#pragma once

#include <string_view>

namespace zeda {

// Writes all of `bytes` to `fd`: the one write loop of the console, the terminal
// and the recorders. A write cut short by a signal goes on, unless
// `until_end_requested` and the program has been asked to end. Returns 0 when
// everything was written, else the system's reason (EIO for a write that took
// nothing).
int write_all(int fd, std::string_view bytes, bool until_end_requested = false);

// Standard output for the program's text. Write errors (a closed descriptor, a
// full disk, a reader that went away) are ignored: the show goes on.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view text) = 0;
};

// Text that goes nowhere.
class NullTextOut final : public TextOut {
 public:
  void write(std::string_view) override {}
};

class FdTextOut final : public TextOut {
 public:
  explicit FdTextOut(int fd) : fd_(fd) {}
  void write(std::string_view text) override { write_all(fd_, text); }

 private:
  int fd_;
};

}  // namespace zeda
