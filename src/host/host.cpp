// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <csignal>

namespace zeda {

// The host of the system the program was built for (host/posix/ on POSIX systems).
Host& system_host();

namespace {

// Null while no override lives; host() then falls back to system_host().
Host* g_host = nullptr;

// Flags, not counts: two resizes noted before a take are reported as one. The type is one that a
// signal handler may write.
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;

volatile std::sig_atomic_t& flag_of(TerminalSignal signal) {
  switch (signal) {
    case TerminalSignal::kResize:
      return g_resized;
    case TerminalSignal::kStop:
      return g_stop;
    case TerminalSignal::kContinue:
      break;
  }
  return g_continued;
}

}  // namespace

Host& host() { return g_host != nullptr ? *g_host : system_host(); }

// Overrides nest: each puts back the one it found, so they must be destroyed in reverse order of
// creation.
HostOverride::HostOverride(Host& replacement) : before_(g_host) { g_host = &replacement; }
HostOverride::~HostOverride() { g_host = before_; }

bool environment_set(const std::string& name) {
  const std::optional<std::string> value = host().environment(name);
  return value.has_value() && !value->empty();
}

bool graphical_display_named() {
  return environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY") ||
         environment_set("SDL_VIDEODRIVER");
}

void note_terminal_signal(TerminalSignal signal) noexcept { flag_of(signal) = 1; }

bool take_terminal_signal(TerminalSignal signal) noexcept {
  volatile std::sig_atomic_t& flag = flag_of(signal);
  if (flag == 0) return false;
  // Cleared before the caller acts, so a signal that comes during its work sets the flag again for
  // the next call.
  flag = 0;
  return true;
}

void clear_terminal_signals() noexcept {
  g_resized = 0;
  g_stop = 0;
  g_continued = 0;
}

}  // namespace zeda
