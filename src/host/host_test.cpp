// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "testing/fake_host.h"
#include "testing/scoped_environment.h"

namespace zeda {
namespace {

// The reads, writes and waits on a descriptor answer a count or the ready flags, and
// a failure its error number alone, with no words made for it.
TEST(Descriptors, TheSystemHostAnswersCountsFlagsAndBareErrorNumbers) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int reading = ends[0];
  const int writing = ends[1];
  ASSERT_EQ(::fcntl(reading, F_SETFL, ::fcntl(reading, F_GETFL) | O_NONBLOCK), 0);
  Host& system = host();
  char buffer[8] = {};

  EXPECT_EQ(system.wait_ready(reading, false, 0).value(), 0);
  EXPECT_EQ(system.wait_either(reading, writing, 0).value(), Host::kWritable);
  const Result<std::size_t> nothing = system.read(reading, buffer, sizeof buffer);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code, EAGAIN);
  EXPECT_EQ(nothing.error().words, "");

  EXPECT_EQ(system.write(writing, "abc", 3).value(), 3u);
  EXPECT_EQ(system.write_now(writing, "de", 2).value(), 2u);
  EXPECT_EQ(system.wait_ready(reading, false, 0).value(), 1);
  EXPECT_EQ(system.wait_ready(writing, true, 0).value(), 1);
  EXPECT_EQ(system.wait_either(reading, writing, 0).value(), Host::kReadable | Host::kWritable);
  EXPECT_EQ(system.wait_either(reading, -1, 0).value(), Host::kReadable);
  EXPECT_EQ(system.read(reading, buffer, 4).value(), 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  const Result<std::size_t> wrong_way = system.write_now(reading, "x", 1);
  ASSERT_FALSE(wrong_way);
  EXPECT_EQ(wrong_way.error().code, EBADF);

  ::close(writing);
  EXPECT_EQ(system.read(reading, buffer, sizeof buffer).value(), 1u);
  EXPECT_EQ(system.read(reading, buffer, sizeof buffer).value(), 0u);  // the end

  const int gone = ::dup(reading);
  ASSERT_GE(gone, 0);
  ::close(gone);
  ::close(reading);
  const struct {
    const char* call;
    int code;
  } failures[] = {
      {"read", error_code(system.read(gone, buffer, 1))},
      {"write", error_code(system.write(gone, "x", 1))},
      {"write_now", error_code(system.write_now(gone, "x", 1))},
      {"wait_ready", error_code(system.wait_ready(gone, false, 0))},
      {"wait_either", error_code(system.wait_either(gone, -1, 0))},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.call);
    EXPECT_EQ(failure.code, EBADF);
  }
  const Result<int> bad_wait = system.wait_either(-1, gone, 0);
  ASSERT_FALSE(bad_wait);
  EXPECT_EQ(bad_wait.error().code, EBADF);
  EXPECT_EQ(bad_wait.error().words, "");
  // A negative descriptor only waits: the time runs out.
  EXPECT_EQ(system.wait_ready(-1, false, 0).value(), 0);
}

// A variable set to nothing is no display: the window would find none there.
TEST(Environment, AGraphicalDisplayIsNamedBySomething) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    bool named;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"an X display", {{"DISPLAY", ":0"}}, true},
      {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"a driver chosen", {{"SDL_VIDEODRIVER", "dummy"}}, true},
      {"an empty DISPLAY", {{"DISPLAY", ""}}, false},
      {"every one empty",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
       false},
      {"an empty DISPLAY beside Wayland", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "w"}}, true},
      {"another variable", {{"TERM", "xterm"}}, false},
  };
  for (const Case& c : cases) {
    testing::FakeHost system;
    system.variables = c.variables;
    HostOverride use(system);
    EXPECT_EQ(graphical_display_named(), c.named) << c.what;
  }
}

// The system's host reads the process's own environment, empty values as they are.
TEST(Environment, TheSystemHostReadsTheProcesssVariables) {
  const testing::ScopedEnvironment variables({{"ZEDA_HOST_TEST_SET", "a value"},
                                              {"ZEDA_HOST_TEST_EMPTY", ""},
                                              {"ZEDA_HOST_TEST_UNSET", nullptr}});
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_SET"), "a value");
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_EMPTY"), "");
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_UNSET"), std::nullopt);
  EXPECT_TRUE(environment_set("ZEDA_HOST_TEST_SET"));
  EXPECT_FALSE(environment_set("ZEDA_HOST_TEST_EMPTY"));
  EXPECT_FALSE(environment_set("ZEDA_HOST_TEST_UNSET"));
}

// What is written to standard error while it is caught goes to the capture alone,
// read from its start as often as asked; standard error is its own file again
// after, and a second capture starts empty.
TEST(StandardError, WhatIsWrittenMeanwhileIsCaughtAndTheStreamGivenBack) {
  Host& system = host();
  struct stat before {};
  ASSERT_EQ(::fstat(2, &before), 0);
  const std::string said = "[libx264 @ 0x5] [error]: malloc of size 64 failed\nand more\n";
  const Result<int> captured = system.capture_standard_error();
  ASSERT_TRUE(captured) << std::strerror(captured.error().code);
  const int handle = *captured;
  const bool wrote = ::write(2, said.data(), said.size()) == static_cast<long>(said.size());
  struct stat during {};
  ::fstat(2, &during);
  const std::string whole = system.captured_error(handle, 512);
  const std::string start = system.captured_error(handle, 9);
  system.end_error_capture(handle);
  struct stat after {};
  ASSERT_EQ(::fstat(2, &after), 0);
  EXPECT_TRUE(wrote);
  EXPECT_NE(during.st_ino, before.st_ino);
  EXPECT_EQ(whole, said);
  EXPECT_EQ(start, "[libx264 ");
  EXPECT_EQ(after.st_dev, before.st_dev);
  EXPECT_EQ(after.st_ino, before.st_ino);
  const Result<int> captured_again = system.capture_standard_error();
  ASSERT_TRUE(captured_again);
  const int again = *captured_again;
  EXPECT_EQ(system.captured_error(again, 512), "");
  system.end_error_capture(again);
}

// The system host's thread runs its body with every signal blocked, and the
// thread that started it keeps the mask it had.
TEST(Threads, AQuietThreadTakesNoSignalAndTheStartersMaskStays) {
  sigset_t before;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
  sigset_t inside;
  sigemptyset(&inside);
  bool ran = false;
  Result<std::thread> started = host().start_quiet_thread([&] {
    ran = true;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &inside);
  });
  ASSERT_TRUE(started) << started.error().words;
  std::move(started).value().join();
  EXPECT_TRUE(ran);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&inside, signal_number), 1) << signal_number;
  }
  sigset_t after;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH}) {
    EXPECT_EQ(sigismember(&after, signal_number), sigismember(&before, signal_number))
        << signal_number;
  }
}

// The program's file is the one running, and a library that cannot be loaded is
// the loader's one line naming it.
TEST(SharedObjects, TheProgramsFileAndALoadRefusedInOneLine) {
  Host& system = host();
  const Result<std::string> self = system.program_file();
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, std::filesystem::read_symlink("/proc/self/exe").string());
  const Result<void*> loaded = system.load_library("/nonexistent/zeda-none.so");
  ASSERT_FALSE(loaded);
  const std::string& why = loaded.error().words;
  EXPECT_NE(why.find("/nonexistent/zeda-none.so"), std::string::npos) << why;
  EXPECT_EQ(why.find('\n'), std::string::npos) << why;
}

}  // namespace
}  // namespace zeda
