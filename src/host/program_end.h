// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <exception>

namespace zeda {

// Thrown by end_program: the program ends in order. The show catches it after every
// owner of a window, terminal mode or file has restored what it took.
struct ProgramEnd final : std::exception {
  const char* what() const noexcept override { return "program end"; }
};

// How long one wait lasts at most before the end request is looked at again: a
// wait for events, or for a reader to make room, that a signal need not cut short.
inline constexpr std::int64_t kWaitSliceNs = 20'000'000;

// Asks the program to end in order at its next wait or keyboard poll: the window's
// close button, and every signal whose default action would end the process (the
// list is install_signal_handlers', in end_signals.h). Safe in a signal handler.
void request_end() noexcept;
// The same request from signal `signal_number`, which the program's exit then
// reports as its status (128 + n). Safe in a signal handler.
void request_end_by_signal(int signal_number) noexcept;
// The same request from a fault outside the program that ends the show before its
// time (the window destroyed by another client): the program's status is then 1, as
// when the connection to the display is lost. Safe in a signal handler.
void request_end_by_fault() noexcept;
bool end_requested() noexcept;
// Whether a fault outside the program asked for the end.
bool end_by_fault() noexcept;
// The signal whose request ended the program, 0 when none did.
int end_signal() noexcept;
// Forgets an earlier request (tests that run the program more than once).
void clear_end_request() noexcept;

}  // namespace zeda
