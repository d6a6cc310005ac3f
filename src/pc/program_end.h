#pragma once

#include <exception>

namespace zeda {

// Thrown by end_program: the program ends in order. main catches it after every
// owner of a window, terminal mode or file has restored what it took, and exits
// with status 0.
struct ProgramEnd final : std::exception {
  const char* what() const noexcept override { return "program end"; }
};

// Asks the program to end in order at its next wait or keyboard poll: the window's
// close button and the signals SIGINT, SIGTERM and SIGHUP. Safe in a signal handler.
void request_end() noexcept;
bool end_requested() noexcept;
// Forgets an earlier request (tests that run the program more than once).
void clear_end_request() noexcept;

}  // namespace zeda
