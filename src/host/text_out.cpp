// SPDX-License-Identifier: MIT
#include "host/text_out.h"

#include <algorithm>
#include <cerrno>

#include "host/host.h"
#include "host/program_end.h"

namespace zeda {

namespace {

WriteWait g_write_wait = nullptr;

// The descriptor whose reader write_patiently last gave up on; -1: none.
int g_given_up_fd = -1;

}  // namespace

void set_write_wait(WriteWait look) { g_write_wait = look; }

Result<void> write_all(int fd, std::string_view bytes, bool until_end_requested) {
  Host& system = host();
  // The machine's own time, not the program's clock: the wait is for a real reader,
  // also when the show's time is counted rather than slept. A pipe or a socket
  // takes a blocking write of more than it has room for only once its reader has
  // made room for all of it, and nothing but a signal ends that wait; a write of
  // atomic_write_size() bytes fits whenever the wait reports room.
  const bool pipe_like = system.fills_up(fd);
  std::int64_t stalled_since = -1;  // since when, after the end request, nothing was taken
  bool full = false;                // the reader has been seen taking nothing
  while (!bytes.empty()) {
    if (end_requested()) {
      if (until_end_requested) return Error{EINTR};
      if (stalled_since < 0) stalled_since = system.monotonic_ns();
      if (system.monotonic_ns() - stalled_since > kEndWriteGraceNs) return Error{ETIMEDOUT};
    }
    // Room first where a write could hold the program: a pipe, a reader seen full,
    // and any reader once the end is on its way.
    const bool careful = pipe_like || full || end_requested();
    if (careful) {
      const Result<int> ready = system.wait_ready(fd, true, kWaitSliceNs);
      if (!ready || *ready == 0) {
        if (!ready && ready.error().code != EINTR) return Error{ready.error().code};
        if (g_write_wait != nullptr) g_write_wait();
        continue;
      }
    }
    std::size_t size = bytes.size();
    if (careful) size = std::min(size, system.atomic_write_size());
    const Result<std::size_t> done = system.write(fd, bytes.data(), size);
    if (!done) {
      const int error = done.error().code;
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) {
        full = true;
        continue;
      }
      return Error{error};
    }
    if (*done == 0) return Error{EIO};
    bytes.remove_prefix(*done);
    stalled_since = -1;
  }
  return {};
}

void forget_readers_given_up() { g_given_up_fd = -1; }

Result<void> write_patiently(int fd, std::string_view bytes, std::int64_t patience_ns) {
  Host& system = host();
  std::int64_t taken_at = system.monotonic_ns();  // when the reader last took something
  // A reader given up on before gets no second wait.
  const std::int64_t asked_ns = patience_ns;
  if (fd == g_given_up_fd) patience_ns = 0;
  while (!bytes.empty()) {
    const Result<std::size_t> done = system.write_now(fd, bytes.data(), bytes.size());
    if (done && *done > 0) {
      bytes.remove_prefix(*done);
      taken_at = system.monotonic_ns();
      if (fd == g_given_up_fd) g_given_up_fd = -1;
      patience_ns = asked_ns;
      continue;
    }
    if (done) return Error{EIO};  // a write of nothing
    const int error = done.error().code;
    if (error != EAGAIN && error != EWOULDBLOCK && error != EINTR) return Error{error};
    const std::int64_t left = taken_at + patience_ns - system.monotonic_ns();
    if (left <= 0) {
      g_given_up_fd = fd;
      return Error{ETIMEDOUT};
    }
    const Result<int> ready = system.wait_ready(fd, true, std::min(left, kWaitSliceNs));
    if (!ready && ready.error().code != EINTR) return Error{ready.error().code};
  }
  return {};
}

}  // namespace zeda
