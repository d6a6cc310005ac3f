// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

namespace zeda {

// Something that must be finished however the program ends: a recording's last
// frame and trailer, a terminal's modes. Normally its owner finishes it while the
// program unwinds; when the program cannot unwind (the display's connection lost
// inside the display library, which must not return), abandon_program finishes it.
// Registered while the object lives; the latest registered is finished first.
class Unfinished {
 public:
  Unfinished();
  Unfinished(const Unfinished&) = delete;
  Unfinished& operator=(const Unfinished&) = delete;
  virtual ~Unfinished();

  // Finishes at once, touching nothing but its own file or terminal.
  virtual void finish_now() noexcept = 0;

 private:
  friend void finish_everything_now() noexcept;
  Unfinished* previous_;
  Unfinished* next_ = nullptr;
};

// Finishes everything registered, newest first; each only once.
void finish_everything_now() noexcept;

// Ends the program where it stands: finishes everything registered, writes `line`
// (with a line end) to standard error and exits with `status` without unwinding.
[[noreturn]] void abandon_program(std::string_view line, int status) noexcept;

}  // namespace zeda
