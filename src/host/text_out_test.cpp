// SPDX-License-Identifier: MIT
#include "host/text_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The system's own filters of system calls, where there are (not in the browser
// build).
#if __has_include(<linux/seccomp.h>)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#define ZEDA_SYSTEM_CALL_FILTERS 1
#endif

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/program_end.h"
#include "testing/fake_host.h"

namespace zeda {
namespace {

struct Pipe {
  Pipe() {
    EXPECT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
    clear_end_request();
  }
  int fds[2] = {-1, -1};
};

// Descriptors a test opened, closed on every way out of it.
struct ClosedAtEnd {
  std::vector<int> fds;
  ~ClosedAtEnd() {
    for (const int fd : fds) ::close(fd);
  }
};

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

// A descriptor left non-blocking takes what it can: the rest waits for room, and
// everything arrives, in order.
TEST(WriteAll, WaitsForRoomOnANonBlockingDescriptor) {
  Pipe pipe;
  ::fcntl(pipe.fds[1], F_SETFL, ::fcntl(pipe.fds[1], F_GETFL) | O_NONBLOCK);
  const std::string sent = pattern(300'000);
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t got = 0;
    while ((got = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, got);
  });
  EXPECT_EQ(error_code(write_all(pipe.fds[1], sent)), 0);
  ::close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  EXPECT_EQ(received, sent);
}

int g_looks = 0;
void look_and_end() {
  if (++g_looks == 3) request_end();
}

// A reader that takes nothing holds the write, not the program: the screen's events
// are looked at while it waits, and an end request stops it, at once when asked
// to, else once the reader has had its grace.
TEST(WriteAll, AReaderThatTakesNothingGivesWayToTheEnd) {
  {
    Pipe pipe;
    g_looks = 0;
    set_write_wait(look_and_end);
    EXPECT_EQ(error_code(write_all(pipe.fds[1], pattern(100'000), true)), EINTR);
    set_write_wait(nullptr);
    EXPECT_EQ(g_looks, 3);
  }
  {
    Pipe pipe;
    request_end();
    EXPECT_EQ(error_code(write_all(pipe.fds[1], pattern(100'000))), ETIMEDOUT);
    // What fits is still written after the end request: the closing bytes.
    char byte = 0;
    EXPECT_EQ(::read(pipe.fds[0], &byte, 1), 1);
  }
}

using testing::FakeHost;
using Steps = std::deque<FakeHost::Step>;

// What writing "abcdefgh" meets on the host (pieces of at most 4 bytes where the
// write must be careful), and what comes of it.
struct WriteCase {
  const char* name;
  bool pipe_like;
  Steps waits;
  Steps writes;
  int result;
  std::string written;
  std::vector<std::size_t> offered;  // the size of each write, in order
};

TEST(WriteAll, MeetsWhatTheSystemDoesToAWrite) {
  const WriteCase cases[] = {
      {"a write that takes part, then the rest", false, {}, {{3}, {2}}, 0, "abcdefgh", {8, 5, 3}},
      {"EINTR and EAGAIN are tried again, in pieces that fit once there is room",
       false,
       {},
       {{-EINTR}, {-EAGAIN}, {-EWOULDBLOCK}},
       0,
       "abcdefgh",
       {8, 4, 4, 4, 4}},
      {"a write that fails part-way gives its reason and keeps what was taken",
       false,
       {},
       {{3}, {-EPIPE}},
       EPIPE,
       "abc",
       {8, 5}},
      {"a write that takes nothing is an input/output error", false, {}, {{0}}, EIO, "", {8}},
      {"a pipe waits for room and takes atomic pieces",
       true,
       {{0}, {0}, {1}, {-EINTR}, {1}},
       {},
       0,
       "abcdefgh",
       {4, 4}},
      {"a wait for room that fails gives its reason", true, {{-EBADF}}, {}, EBADF, "", {}},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.pipe_like = c.pipe_like;
    fake.waits = c.waits;
    fake.writes = c.writes;
    EXPECT_EQ(error_code(write_all(1, "abcdefgh")), c.result);
    EXPECT_EQ(fake.written, c.written);
    EXPECT_EQ(fake.write_sizes, c.offered);
  }
}

// The end requested by a signal at each point of a write to a pipe: a write that
// stops at the end request stops just there, with what was taken before; one that
// goes on delivers everything to a reader that keeps taking.
TEST(WriteAll, AnEndRequestAtEachPointOfTheWrite) {
  struct Point {
    const char* name;
    std::size_t wait;   // the signal arrives during this wait for room...
    std::size_t write;  // ...or during this write (npos: not during one)
    int result;
    std::string written;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const Point points[] = {
      {"in the first wait", 0, kNone, EINTR, ""},
      {"in the first write", kNone, 0, EINTR, "abcd"},
      {"in the second wait", 1, kNone, EINTR, "abcd"},
      {"in the last write", kNone, 1, 0, "abcdefgh"},
  };
  for (const bool until_end_requested : {true, false}) {
    for (const Point& point : points) {
      SCOPED_TRACE(std::string(point.name) + (until_end_requested ? ", stopping" : ", going on"));
      FakeHost fake;
      const HostOverride in_place(fake);
      fake.pipe_like = true;
      fake.waits = {{1}, {1}};
      fake.writes = {{4}, {4}};
      // A signal cuts the wait short; a write it comes during still takes its piece.
      if (point.wait != kNone) fake.waits[point.wait] = {-EINTR, SIGTERM};
      if (point.write != kNone) fake.writes[point.write].end_signal = SIGTERM;
      const int result = error_code(write_all(1, "abcdefgh", until_end_requested));
      if (until_end_requested) {
        EXPECT_EQ(result, point.result);
        EXPECT_EQ(fake.written, point.written);
      } else {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(fake.written, "abcdefgh");
      }
      EXPECT_EQ(end_signal(), SIGTERM);
      clear_end_request();
    }
  }
}

// After the end request a reader that stalls is given up on after its grace, on
// the machine's time; one that takes a piece within every grace gets everything.
TEST(WriteAll, AStalledReaderIsGivenUpOnAfterItsGrace) {
  constexpr std::int64_t kSliceNs = 20'000'000;  // one wait for room
  {
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.pipe_like = true;
    fake.waits = Steps(1000, FakeHost::Step{0});
    request_end();
    EXPECT_EQ(error_code(write_all(1, "abcdefgh")), ETIMEDOUT);
    EXPECT_EQ(fake.written, "");
    EXPECT_GT(fake.now, kEndWriteGraceNs);
    EXPECT_LE(fake.now, kEndWriteGraceNs + 2 * kSliceNs);
    clear_end_request();
  }
  {
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.pipe_like = true;
    const std::size_t slow = static_cast<std::size_t>(kEndWriteGraceNs / kSliceNs) - 5;
    for (int piece = 0; piece < 2; ++piece) {
      fake.waits.insert(fake.waits.end(), slow, FakeHost::Step{0});
      fake.waits.push_back({1});
    }
    request_end();
    EXPECT_EQ(error_code(write_all(1, "abcdefgh")), 0);
    EXPECT_EQ(fake.written, "abcdefgh");
    EXPECT_GT(fake.now, kEndWriteGraceNs);
    clear_end_request();
  }
}

// The closing sequences' write: a reader that takes nothing is given up on after
// the patience, counted from the last byte it took, and not waited for again until
// it is taken anew; one that takes something is waited for again.
TEST(WritePatiently, GivesUpOnAReaderThatTakesNothingOnlyOnce) {
  constexpr std::int64_t kPatience = 100'000'000;
  struct Call {
    long room;            // what the reader takes, in bytes; -1 everything
    int result;           // what the write returns
    std::int64_t waited;  // how long it waited
    const char* written;  // what the reader took of "abcdef"
  };
  struct Case {
    const char* what;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"a reader that takes everything", {{-1, 0, 0, "abcdef"}}},
      {"part, then nothing: the patience from the last byte taken",
       {{2, ETIMEDOUT, kPatience, "ab"}}},
      {"given up on: no second wait",
       {{0, ETIMEDOUT, kPatience, ""}, {0, ETIMEDOUT, 0, ""}, {-1, 0, 0, "abcdef"}}},
      {"given up on, then it takes some: waited for again",
       {{0, ETIMEDOUT, kPatience, ""}, {3, ETIMEDOUT, kPatience, "abc"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost fake;
    const HostOverride in_place(fake);
    forget_readers_given_up();
    for (const Call& call : c.calls) {
      fake.room = call.room;
      fake.written.clear();
      const std::int64_t start = fake.now;
      EXPECT_EQ(error_code(write_patiently(1, "abcdef", kPatience)), call.result);
      EXPECT_EQ(fake.now - start, call.waited);
      EXPECT_EQ(fake.written, call.written);
    }
  }
  forget_readers_given_up();
}

// A write that does not wait leaves the terminal's file as it found it: shared with
// the shell, it stays blocking (or non-blocking) for everyone else.
TEST(WriteNow, LeavesTheDescriptorsFlagsAsFound) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  for (const bool non_blocking : {false, true}) {
    SCOPED_TRACE(non_blocking ? "non-blocking" : "blocking");
    const int flags = ::fcntl(slave, F_GETFL);
    ::fcntl(slave, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    const int found = ::fcntl(slave, F_GETFL);
    // Nobody reads the master: the terminal fills up, and the write then says so
    // instead of waiting. (The system moves bytes on towards the master in its own
    // time, so a later write may find room again: the first refusal is the one held.)
    const std::string bytes = pattern(1 << 16);
    long taken = 0;
    Result<std::size_t> done = 0;
    for (int write = 0; write < 1000 && done; ++write) {
      done = host().write_now(slave, bytes.data(), bytes.size());
      if (done) taken += static_cast<long>(*done);
    }
    EXPECT_GT(taken, 0);
    EXPECT_EQ(error_code(done), EAGAIN);
    EXPECT_EQ(::fcntl(slave, F_GETFL), found);
    ::tcflush(slave, TCOFLUSH);
  }
  ::close(master);
  ::close(slave);
}

#ifdef ZEDA_SYSTEM_CALL_FILTERS
// What a write that does not wait does to the file's flags, seen by the system
// itself: in a child process where setting a descriptor's flags is refused
// (a seccomp filter), the write still takes bytes and then says -EAGAIN on a
// terminal, a pipe and a socket that nobody reads, all of them blocking. So the
// shared file is never made non-blocking, not even for a moment that a SIGKILL
// could make last.
TEST(WriteNow, NeverChangesTheFilesFlags) {
  struct Case {
    const char* what;
    int writer;
    int other;
  };
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  int sockets[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const ClosedAtEnd closed{{master, terminal, pipe_ends[0], pipe_ends[1], sockets[0], sockets[1]}};
  const Case cases[] = {
      {"a terminal", terminal, master},
      {"a pipe", pipe_ends[1], pipe_ends[0]},
      {"a socket", sockets[0], sockets[1]},
  };
  constexpr int kRefused = 1;
  constexpr int kWrong = 2;
  constexpr int kNoFilter = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if defined(__x86_64__)
      constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
      constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
      ::_exit(kNoFilter);
      constexpr std::uint32_t kArch = 0;
#endif
      // F_SETFL refused with EPERM, for this machine's system calls only.
      sock_filter program[] = {
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 5),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 0, 3),
          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_SETFL, 0, 1),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      };
      const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
      if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
          ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        ::_exit(kNoFilter);
      }
      const std::string bytes = pattern(1 << 16);
      long taken = 0;
      Result<std::size_t> done = 0;
      while ((done = host().write_now(c.writer, bytes.data(), bytes.size())) && *done > 0) {
        taken += static_cast<long>(*done);
      }
      if (error_code(done) == EPERM) ::_exit(kRefused);
      ::_exit(error_code(done) == EAGAIN && taken > 0 &&
                      (::fcntl(c.writer, F_GETFL) & O_NONBLOCK) == 0
                  ? 0
                  : kWrong);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoFilter) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_NE(WEXITSTATUS(status), kRefused) << "the write set the file's flags";
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}
#endif

#ifndef __EMSCRIPTEN__
// A terminal the program cannot open again, as after su: its device belongs to
// another user. A write that does not wait still never waits, there too, and
// leaves the file's flags as they were; only a write that blocks would let the
// child's alarm end it.
TEST(WriteNow, ATerminalOfAnotherUserNeverMakesItWait) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can take the terminal from its user";
  int master = -1;
  int terminal = -1;
  char name[64] = {};
  ASSERT_EQ(::openpty(&master, &terminal, name, nullptr, nullptr), 0);
  const ClosedAtEnd closed{{master, terminal}};
  ASSERT_EQ(::chown(name, 0, 0), 0);
  ASSERT_EQ(::chmod(name, 0600), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr unsigned kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    ::alarm(60);
    const int flags = ::fcntl(terminal, F_GETFL);
    const std::string bytes = pattern(1 << 16);
    long taken = 0;
    Result<std::size_t> done = 0;
    while ((done = host().write_now(terminal, bytes.data(), bytes.size())) && *done > 0) {
      taken += static_cast<long>(*done);
    }
    ::_exit(error_code(done) == EAGAIN && taken > 0 && ::fcntl(terminal, F_GETFL) == flags ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the write waited until the alarm";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace zeda
