#include "host/text_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "host/program_end.h"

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
  EXPECT_EQ(write_all(pipe.fds[1], sent), 0);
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
    EXPECT_EQ(write_all(pipe.fds[1], pattern(100'000), true), EINTR);
    set_write_wait(nullptr);
    EXPECT_EQ(g_looks, 3);
  }
  {
    Pipe pipe;
    request_end();
    EXPECT_EQ(write_all(pipe.fds[1], pattern(100'000)), ETIMEDOUT);
    // What fits is still written after the end request: the closing bytes.
    char byte = 0;
    EXPECT_EQ(::read(pipe.fds[0], &byte, 1), 1);
  }
}

}  // namespace
}  // namespace zeda
