#include "host/text_out.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "host/program_end.h"

namespace zeda {

namespace {

// How long one wait for room lasts before the events and the end request are
// looked at again.
constexpr int kWaitSliceMs = 20;

WriteWait g_write_wait = nullptr;

// The machine's own time, not the program's clock: the wait is for a real reader,
// also when the show's time is counted rather than slept.
std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A pipe or a socket takes a blocking write of more than it has room for only once
// its reader has made room for all of it, and nothing but a signal ends that wait;
// a write of PIPE_BUF bytes fits whenever poll reports room.
bool fills_up(int fd) {
  struct stat about {};
  return ::fstat(fd, &about) == 0 && (S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode));
}

}  // namespace

void set_write_wait(WriteWait look) { g_write_wait = look; }

int write_all(int fd, std::string_view bytes, bool until_end_requested) {
  const bool pipe_like = fills_up(fd);
  std::int64_t stalled_since = -1;  // since when, after the end request, nothing was taken
  bool full = false;                // the reader has been seen taking nothing
  while (!bytes.empty()) {
    if (end_requested()) {
      if (until_end_requested) return EINTR;
      if (stalled_since < 0) stalled_since = monotonic_ns();
      if (monotonic_ns() - stalled_since > kEndWriteGraceNs) return ETIMEDOUT;
    }
    // Room first where a write could hold the program: a pipe, a reader seen full,
    // and any reader once the end is on its way.
    const bool careful = pipe_like || full || end_requested();
    if (careful) {
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, kWaitSliceMs);
      if (ready <= 0) {
        if (ready < 0 && errno != EINTR) return errno;
        if (g_write_wait != nullptr) g_write_wait();
        continue;
      }
    }
    std::size_t size = bytes.size();
    if (careful) size = std::min<std::size_t>(size, PIPE_BUF);
    const ssize_t done = ::write(fd, bytes.data(), size);
    if (done < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      full = true;
      continue;
    }
    if (done < 0) return errno;
    if (done == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
    stalled_since = -1;
  }
  return 0;
}

}  // namespace zeda
