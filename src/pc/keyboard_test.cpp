// SPDX-License-Identifier: MIT
#include "pc/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>

#include "host/abandon.h"
#include "host/host.h"
#include "host/program_end.h"
#include "pc/key_source.h"
#include "testing/fake_host.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

// Follows keys from the ring buffer through key_string to the two key sources, and on to a whole
// show that reads its input from a file. The stream tests use real files, pipes and a child
// process, and a scripted host where the system has to fail or stall on cue. Where the file offset
// matters, the test keeps the descriptor itself and looks at the offset once the source has let go
// of it.
TEST(KeyBuffer, KeepsFifteenKeysOldestFirstAndDropsTheRest) {
  KeyBuffer buffer;
  for (int i = 0; i < 40; ++i) {
    // Of the 40 pushes the first 15, 'a' to 'o', are accepted. The refused ones must leave the
    // queue as it was, which the pops below confirm.
    EXPECT_EQ(buffer.push({static_cast<std::uint8_t>('a' + i % 26), 0}), i < 15);
  }
  EXPECT_EQ(buffer.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(buffer.pop()->code, 'a' + i);
  EXPECT_FALSE(buffer.pop());
  // Wrapping around the ring keeps the order.
  for (int round = 0; round < 3; ++round) {
    // The head starts at slot 0 and moves ten slots a round, to 10, then 5, then 0. The second
    // round fills slots 10 to 14 and goes on at 0 to 4.
    for (std::uint8_t k = 1; k <= 10; ++k) buffer.push({k, 0});
    for (std::uint8_t k = 1; k <= 10; ++k) EXPECT_EQ(buffer.pop()->code, k);
  }
}

// Keeps two kinds of "no key" apart: an empty string is a key that was taken but filtered out, and
// nullopt is one that poll must skip. The filtered rows sit at the edges of the ranges: 74 lies
// between 73 and 75, and 141 follows 140.
TEST(KeyString, MapsKeysAsThePcKeyboardServiceReportsThem) {
  struct Case {
    BiosKey key;
    std::optional<KeyString> text;
  };
  const Case cases[] = {
      {{13, 28}, "\r"},
      {{27, 1}, "\x1b"},
      {{'K', 37}, "K"},
      {{3, 46}, "\x03"},
      {{0, 75}, kLeftArrowKey},
      {{0xE0, 75}, kLeftArrowKey},  // the separate arrows read like the keypad's
      {{0, 77}, kRightArrowKey},
      {{0xE0, 77}, kRightArrowKey},
      {{0, 72}, std::string("\0H", 2)},
      {{0, 59}, std::string("\0;", 2)},
      {{0, 133}, std::string("\0\x85", 2)},
      {{0, 16}, std::string("\0\x10", 2)},  // Alt+Q
      {{0, 3}, std::string("\0\x03", 2)},
      {{0, 1}, ""},            // Alt+Esc: taken, reported as no key
      {{0, 74}, ""},           // filtered between the reported ranges
      {{0, 141}, ""},          // beyond the last reported scan code
      {{0, 0}, std::nullopt},  // Ctrl+Break: skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.key.code) << "/" << int(c.key.scan));
    EXPECT_EQ(key_string(c.key), c.text);
  }
}

// Each {0, 0} comes just before a real key, so a poll that stopped at it would return the wrong
// result instead of "a" or the right arrow.
TEST(ConsoleKeys, TakesOneKeyPerPollAndSkipsCtrlBreak) {
  testing::Rig rig;
  ConsoleKeys keys(rig.presenter);
  EXPECT_EQ(keys.poll(), KeyString());
  rig.presenter.keys().push({0, 0});
  rig.presenter.keys().push({'a', 30});
  rig.presenter.keys().push({0, 0});
  rig.presenter.keys().push({0, 77});
  EXPECT_EQ(keys.poll(), KeyString("a"));
  EXPECT_EQ(keys.poll(), kRightArrowKey);
  EXPECT_EQ(keys.poll(), KeyString());
}

// A file descriptor that a test can feed as standard input.
struct Fd {
  explicit Fd(int value) : fd(value) {}
  ~Fd() {
    // A negative value means there is nothing to close: the open failed, or the test closed the
    // descriptor itself.
    if (fd >= 0) close(fd);
  }
  int fd;
};

TEST(StreamKeys, ReadsOneByteAPollUntilTheInputEnds) {
  testing::Rig rig;
  char path[] = "/tmp/zeda-keys-XXXXXX";
  Fd file(mkstemp(path));
  ASSERT_GE(file.fd, 0);
  // The file lives on through its descriptor and disappears when that is closed, even if the test
  // fails.
  unlink(path);
  // The length is given because the bytes include a NUL. That byte and 0xff must arrive as
  // ordinary keys, not as the end of the input.
  const std::string bytes("x\r\0\xff", 4);
  ASSERT_EQ(write(file.fd, bytes.data(), bytes.size()), 4);
  // Writing left the offset at the end, where the first poll would find no bytes.
  lseek(file.fd, 0, SEEK_SET);
  StreamKeys keys(file.fd, rig.presenter);
  for (const char byte : bytes) EXPECT_EQ(keys.poll(), KeyString(1, byte));
  EXPECT_EQ(keys.poll(), std::nullopt);
}

// A file of `bytes` open at its start, gone from the folder.
int key_file(const std::string& bytes) {
  char path[] = "/tmp/zeda-keys-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return fd;
  unlink(path);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(StreamKeys, AFileIsLeftAtTheFirstByteNotTaken) {
  // More than one block, so that the offset stands blocks ahead while the keys go.
  std::string bytes;
  for (std::size_t i = 0; i < StreamKeys::kBlockSize * 2 + 100; ++i) {
    // 4096 is not a multiple of 26, so the second block starts at a different letter and a block
    // repeated or skipped would show.
    bytes += static_cast<char>('a' + i % 26);
  }
  enum class End { kDone, kAbandoned, kEndOfInput };
  struct Case {
    const char* name;
    std::size_t polls;
    End end;
    long long offset;
  };
  const Case cases[] = {
      {"none taken", 0, End::kDone, 0},
      {"some of the first block", 3, End::kDone, 3},
      {"the first block, exactly", StreamKeys::kBlockSize, End::kDone, 4096},
      {"into the second block", StreamKeys::kBlockSize + 1, End::kDone, 4097},
      {"the program abandoned", 700, End::kAbandoned, 700},
      {"to the end of the input", bytes.size(), End::kEndOfInput, 8292},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Rig rig;
    Fd file(key_file(bytes));
    ASSERT_GE(file.fd, 0);
    {
      // Lives in its own scope, so that its destructor has put the offset back before the check
      // after the block.
      StreamKeys keys(file.fd, rig.presenter);
      for (std::size_t i = 0; i < c.polls; ++i) {
        ASSERT_EQ(keys.poll(), KeyString(1, bytes[i])) << "key " << i;
      }
      if (c.end == End::kEndOfInput) {
        EXPECT_EQ(keys.poll(), std::nullopt);
      }
      if (c.end == End::kAbandoned) {
        // Must reach the source while it still exists and put the offset back to 700. The
        // destructor then gives back a second time, which must not move it again.
        finish_everything_now();
        EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), c.offset) << "before the keys are gone";
      }
    }
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), c.offset);
  }
}

TEST(StreamKeys, APipeIsReadAByteAPoll) {
  testing::Rig rig;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  ASSERT_EQ(write(writer.fd, "abcd", 4), 4);
  {
    StreamKeys keys(reader.fd, rig.presenter);
    EXPECT_EQ(keys.poll(), KeyString("a"));
    EXPECT_EQ(keys.poll(), KeyString("b"));
  }
  // What the keys did not take is still in the pipe.
  char rest[8] = {};
  // A pipe cannot be rewound, so "cd" is still here only because each poll read a single byte.
  EXPECT_EQ(read(reader.fd, rest, sizeof rest), 2);
  EXPECT_EQ(std::string(rest), "cd");
}

// A whole show reading its keys from a file, ended by a signal after `keys` keys.
struct SignalAfter final : ServiceTrace {
  explicit SignalAfter(int keys) : left(keys) {}
  void on_read_key(const KeyString&) override {
    // Goes on counting after the signal, so a show that kept reading would be caught by the
    // comparison with signal_after.
    ++read;
    // Reaches zero just once, at the chosen key; later keys take the count below zero.
    if (--left == 0) request_end_by_signal(SIGTERM);
  }
  int left;
  int read = 0;
};

TEST(StreamKeys, AShowLeavesItsInputAtTheFirstKeyNotTaken) {
  // The drawing, Esc in playback, then what someone else reads after the show.
  const std::string bytes = std::string(3200, 'x') + "\x1b" + "the rest";
  struct Case {
    const char* name;
    int signal_after;  // keys; 0: none
    // The first row's 3201 is the 3200 drawing keys plus the Esc.
    long long offset;  // -1: as many as were read
  };
  const Case cases[] = {
      {"Esc in playback", 0, 3201},
      {"SIGTERM in the drawing", 150, -1},
      {"SIGTERM in playback", 3100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fd file(key_file(bytes));
    ASSERT_GE(file.fd, 0);
    testing::BlankScreen screen;
    VirtualClock clock;
    testing::StringTextOut out;
    SignalAfter trace(c.signal_after);
    {
      // The show is destroyed at the end of this block, which releases its input before the offset
      // is looked at.
      const std::unique_ptr<Show> show =
          make_show(screen, clock, {}, 8, KeyInput::stream(file.fd), out, out);
      if (c.signal_after > 0) show->services.add_trace(&trace);
      show->run();
    }
    EXPECT_EQ(end_signal(), c.signal_after > 0 ? SIGTERM : 0);
    // The request outlives the show, so it is cleared before the next row starts another one.
    clear_end_request();
    const long long offset = c.offset >= 0 ? c.offset : trace.read;
    if (c.signal_after > 0) {
      EXPECT_EQ(trace.read, c.signal_after) << "the keys read after the signal";
    }
    EXPECT_EQ(lseek(file.fd, 0, SEEK_CUR), offset);
    EXPECT_EQ(out.text(), "1\r\n");
  }
}

TEST(StreamKeys, ADirectoryOrAClosedDescriptorEndsTheInput) {
  testing::Rig rig;
  Fd directory(open("/tmp", O_RDONLY | O_DIRECTORY));
  ASSERT_GE(directory.fd, 0);
  // A directory opens, but reading it fails; the descriptor below is expected not to be open at
  // all. Both must end the input rather than be waited on for ever.
  EXPECT_EQ(StreamKeys(directory.fd, rig.presenter).poll(), std::nullopt);
  EXPECT_EQ(StreamKeys(1000, rig.presenter).poll(), std::nullopt);
}

TEST(StreamKeys, APipeWithNoByteYetIsWaitedFor) {
  testing::Rig rig;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  if (fork() == 0) {
    // Longer than a 10 ms slice, so the poll has to go round several times before the byte comes.
    usleep(50'000);
    (void)!write(ends[1], "q", 1);
    // Leaves the child at once, without running the exit handlers it shares with the test program.
    _exit(0);
  }
  // While the parent holds a writing end the pipe never reports its end, and the second poll would
  // wait for ever. The -1 keeps the destructor from closing the number again.
  close(writer.fd);
  writer.fd = -1;
  StreamKeys keys(reader.fd, rig.presenter);
  EXPECT_EQ(keys.poll(), KeyString("q"));
  EXPECT_EQ(keys.poll(), std::nullopt);
}

// What a redirected standard input meets on the host, and the key a poll makes of
// it: the byte, or the end of the input (nullopt).
TEST(StreamKeys, MeetsWhatTheSystemDoesToARead) {
  using testing::FakeHost;
  struct Case {
    const char* name;
    // Scripted results for the waits, in order: 0 is no byte yet, 1 is ready, and a negative
    // number is an error code. A row without steps simply gets the first byte of the input.
    std::deque<FakeHost::Step> waits;
    std::deque<FakeHost::Step> reads;
    std::optional<KeyString> key;
    // In the second row the first look has no timeout, the second uses up a full slice of
    // 10,000,000 ns, and the third finds the byte at once.
    std::int64_t waited_ns;  // the host's time the poll took
  };
  const Case cases[] = {
      {"a byte there", {}, {}, KeyString("x"), 0},
      {"no byte yet: looked at, then waited for", {{0}, {0}, {1}}, {}, KeyString("x"), 10'000'000},
      {"a signal in the wait", {{-EINTR}, {1}}, {}, KeyString("x"), 0},
      {"a signal in the read", {}, {{-EINTR}}, KeyString("x"), 0},
      {"a descriptor left non-blocking", {}, {{-EAGAIN}, {-EWOULDBLOCK}}, KeyString("x"), 0},
      {"the end of the input", {}, {{0}}, std::nullopt, 0},
      {"a read error", {}, {{-EIO}}, std::nullopt, 0},
      {"no descriptor", {{-EBADF}}, {}, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Rig rig;
    FakeHost fake;
    // Comes before the keys, whose constructor already asks the host about the descriptor, and is
    // destroyed after them.
    const HostOverride in_place(fake);
    fake.input = "xy";
    fake.waits = c.waits;
    fake.reads = c.reads;
    StreamKeys keys(0, rig.presenter);
    EXPECT_EQ(keys.poll(), c.key);
    EXPECT_EQ(fake.now, c.waited_ns);
  }
}

}  // namespace
}  // namespace zeda
