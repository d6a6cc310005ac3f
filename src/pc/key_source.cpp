#include "pc/key_source.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zeda {

namespace {
constexpr std::int64_t kKeyWaitSliceNs = 10'000'000;
constexpr int kKeyWaitSliceMs = 10;
}  // namespace

std::optional<KeyString> ConsoleKeys::poll() {
  presenter_.handle_events();
  KeyBuffer& keys = presenter_.keys();
  while (std::optional<BiosKey> key = keys.pop()) {
    // Ctrl+Break yields no key string: skip it and look at the next key.
    if (std::optional<KeyString> text = key_string(*key)) return text;
  }
  return KeyString();
}

bool ConsoleKeys::wait_for_any_key() {
  KeyBuffer& keys = presenter_.keys();
  presenter_.handle_events();
  keys.clear();
  while (keys.empty()) {
    presenter_.wait_until(time_after(presenter_.clock().now_ns(), kKeyWaitSliceNs));
  }
  keys.pop();
  return true;
}

std::optional<KeyString> StreamKeys::poll() {
  int timeout_ms = 0;
  for (;;) {
    pollfd pfd{fd_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeout_ms);
    if (ready > 0) {
      char byte = 0;
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) return KeyString(1, byte);
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) return std::nullopt;
    } else if (ready < 0 && errno != EINTR) {
      return std::nullopt;
    }
    // No byte yet is not the end of the input: wait for one with the screen alive.
    presenter_.handle_events();
    timeout_ms = kKeyWaitSliceMs;
  }
}

}  // namespace zeda
