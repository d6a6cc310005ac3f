// SPDX-License-Identifier: MIT
#include "pc/key_source.h"

#include <cerrno>

#include "host/host.h"

namespace zeda {

namespace {
// Hands out key strings one at a time, either from the presenter's key buffer or from the bytes of
// a descriptor. Waiting is cut into slices of 10 ms, with the presenter called between them so
// that the screen stays alive. The stream side keeps a block of which taken_ bytes out of held_
// are used up, and give_back moves the file offset back over the rest.
constexpr std::int64_t kKeyWaitSliceNs = 10'000'000;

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
  // Events are handled first, so that keys already typed land in the buffer and are dropped here.
  keys.clear();
  while (keys.empty()) {
    presenter_.wait_until(time_after(presenter_.clock().now_ns(), kKeyWaitSliceNs));
  }
  keys.pop();
  return true;
}

StreamKeys::StreamKeys(int fd, Presenter& presenter) : fd_(fd), presenter_(presenter) {
  const Result<FileStatus> status = host().descriptor_status(fd);
  // A failed status query counts as not regular, which means single-byte reads.
  read_ahead_ = status && status->kind == FileStatus::Kind::kRegular;
}

std::optional<KeyString> StreamKeys::poll() {
  if (taken_ < held_) return KeyString(1, block_[taken_++]);
  Host& system = host();
  // The first look does not wait; later ones wait up to a slice.
  std::int64_t timeout_ns = 0;
  for (;;) {
    const Result<int> ready = system.wait_ready(fd_, false, timeout_ns);
    if (ready && *ready > 0) {
      const Result<std::size_t> got =
          system.read(fd_, block_.data(), read_ahead_ ? block_.size() : 1);
      if (got && *got > 0) {
        held_ = *got;
        taken_ = 1;
        return KeyString(1, block_[0]);
      }
      if (got) return std::nullopt;  // the end of the input
      const int error = got.error().code;
      if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK) return std::nullopt;
    } else if (!ready && ready.error().code != EINTR) {
      return std::nullopt;
    }
    // No byte yet is not the end of the input: wait for one with the screen alive.
    presenter_.handle_events();
    timeout_ns = kKeyWaitSliceNs;
  }
}

void StreamKeys::give_back() noexcept {
  const std::size_t untaken = held_ - taken_;
  // Emptied first, so a second call does nothing. With 4096 held and 3 taken, the offset moves
  // back 4093.
  taken_ = held_ = 0;
  if (untaken == 0) return;
  Host& system = host();
  if (const Result<long long> at = system.position(fd_)) {
    (void)system.set_position(fd_, *at - static_cast<long long>(untaken));
  }
}

}  // namespace zeda
