// SPDX-License-Identifier: MIT
#include "host/program_end.h"

#include <atomic>
#include <csignal>

namespace zeda {
namespace {

volatile std::sig_atomic_t g_end_requested = 0;
volatile std::sig_atomic_t g_end_signal = 0;
volatile std::sig_atomic_t g_end_by_fault = 0;

}  // namespace

void request_end() noexcept { g_end_requested = 1; }

void request_end_by_signal(int signal_number) noexcept {
  // The first signal is the one that ended the show; later ones only repeat it.
  if (g_end_signal == 0) g_end_signal = signal_number;
  g_end_requested = 1;
}

void request_end_by_fault() noexcept {
  g_end_by_fault = 1;
  g_end_requested = 1;
}

bool end_requested() noexcept { return g_end_requested != 0; }
bool end_by_fault() noexcept { return g_end_by_fault != 0; }
int end_signal() noexcept { return g_end_signal; }

void clear_end_request() noexcept {
  g_end_requested = 0;
  g_end_signal = 0;
  g_end_by_fault = 0;
}

}  // namespace zeda
