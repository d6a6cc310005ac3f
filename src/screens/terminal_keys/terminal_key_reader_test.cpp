// SPDX-License-Identifier: MIT
#include "screens/terminal_keys/terminal_key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/program_end.h"
#include "testing/fake_host.h"

namespace zeda {
namespace {

// The reader on the read end of a pipe, standing in for the terminal.
struct PipeTerminal {
  PipeTerminal() {
    EXPECT_EQ(::pipe(fds), 0);
    clear_end_request();
  }
  ~PipeTerminal() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
    clear_end_request();
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void hang_up() {
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// What the reader queues from bytes typed on the terminal: each case types its
// bytes, pumps once, lets `later_ns` pass on the virtual clock and pumps again.
std::vector<BiosKey> drain(KeyBuffer& keys) {
  std::vector<BiosKey> taken;
  while (std::optional<BiosKey> key = keys.pop()) taken.push_back(*key);
  return taken;
}

TEST(TerminalKeyReader, QueuesWhatIsTyped) {
  struct Case {
    const char* what;
    std::string_view typed;
    bool hang_up;
    std::int64_t later_ns;
    std::vector<BiosKey> first, then;  // the keys after each pump
    bool end;
  };
  // a to o with their scan codes on the US layout.
  const std::vector<BiosKey> fifteen = {{'a', 30}, {'b', 48}, {'c', 46}, {'d', 32}, {'e', 18},
                                        {'f', 33}, {'g', 34}, {'h', 35}, {'i', 23}, {'j', 36},
                                        {'k', 37}, {'l', 38}, {'m', 50}, {'n', 49}, {'o', 24}};
  const Case cases[] = {
      {"20 keys in one read: the first 15, in order",
       "abcdefghijklmnopqrst",
       false,
       0,
       fifteen,
       {},
       false},
      {"a sequence in one read is one key", "\x1b[D\r", false, 0, {{0, 75}, {13, 28}}, {}, false},
      {"a lone Esc waits for the gap", "\x1b", false, 49'000'000, {}, {}, false},
      {"a lone Esc counts once the gap has passed",
       "\x1b",
       false,
       50'000'000,
       {},
       {{27, 1}},
       false},
      {"a hung-up terminal asks for the end", "", true, 0, {}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeTerminal terminal;
    VirtualClock clock;
    TerminalKeyReader reader(terminal.fds[0], clock);
    KeyBuffer keys;
    if (!c.typed.empty()) terminal.type(c.typed);
    if (c.hang_up) terminal.hang_up();
    reader.pump(0, keys);
    EXPECT_EQ(drain(keys), c.first);
    clock.sleep_for(c.later_ns);
    reader.pump(0, keys);
    EXPECT_EQ(drain(keys), c.then);
    EXPECT_EQ(end_requested(), c.end);
  }
}

// What a terminal's reads meet on the host: the keys two pumps queue (the second
// finds nothing more), whether the end was asked for, and how many reads were
// made (a descriptor that is gone is not read again).
TEST(TerminalKeyReader, MeetsWhatTheSystemDoesToARead) {
  using testing::FakeHost;
  struct Case {
    const char* what;
    std::string input;
    std::deque<FakeHost::Step> waits;
    std::deque<FakeHost::Step> reads;
    std::vector<BiosKey> keys;
    bool end;
    int reads_made;
  };
  const Case cases[] = {
      {"two keys", "ab", {{1}, {0}}, {}, {{'a', 30}, {'b', 48}}, false, 1},
      {"a signal in the wait", "ab", {{-EINTR}, {0}}, {}, {}, false, 0},
      {"a signal in the read", "ab", {{1}, {0}}, {{-EINTR}}, {}, false, 1},
      {"a descriptor left non-blocking", "ab", {{1}, {0}}, {{-EAGAIN}}, {}, false, 1},
      {"the quit character: only what came before it",
       "a\x1c"
       "b",
       {{1}, {0}},
       {},
       {{'a', 30}},
       true,
       1},
      {"a read error: the terminal went away", "ab", {{1}, {1}}, {{-EIO}}, {}, true, 1},
      {"the end of the input: the terminal hung up", "ab", {{1}, {1}}, {{0}}, {}, true, 1},
      {"no descriptor any more", "ab", {{-EBADF}, {1}}, {}, {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.input = c.input;
    fake.waits = c.waits;
    fake.reads = c.reads;
    VirtualClock clock;
    TerminalKeyReader reader(0, clock);
    reader.set_quit_byte(0x1C);
    KeyBuffer keys;
    reader.pump(0, keys);
    reader.pump(0, keys);
    EXPECT_EQ(drain(keys), c.keys);
    EXPECT_EQ(end_requested(), c.end);
    EXPECT_EQ(fake.read_calls, c.reads_made);
    clear_end_request();
  }
}

// The wait for keys and room together when it fails: the poll still waits its time,
// never coming back at once again and again (a loop at a whole core), and a
// terminal whose output is closed ends the show as one that hung up.
TEST(TerminalKeyReader, WaitsItsTimeWhenTheWaitForRoomFails) {
  using testing::FakeHost;
  constexpr std::int64_t kPoll = 20'000'000;
  struct Case {
    const char* what;
    std::deque<FakeHost::Step> waits;  // the wait for either, then the keys' own waits
    bool room;                         // what the first pump says
    bool end;
    std::int64_t waited_ns;  // the fake host's time after three pumps
  };
  const Case cases[] = {
      // The first pump comes back at once: the end is asked for.
      {"the output is closed", {{-EBADF}, {0}}, false, true, 2 * kPoll},
      // A signal during the keys' own wait decides nothing: the next pump asks again.
      {"a signal, then the output is closed",
       {{-EBADF}, {-EINTR}, {-EBADF}, {0}},
       false,
       true,
       kPoll},
      {"the wait has no memory", {{-ENOMEM}, {0}, {0}, {0}, {0}, {0}}, false, false, 3 * kPoll},
      // The keys' descriptor gone: the output's write tells of its own.
      {"the keys' descriptor is gone", {{-EBADF}, {-EBADF}, {0}, {0}}, true, false, 2 * kPoll},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost fake;
    const HostOverride in_place(fake);
    fake.waits = c.waits;
    VirtualClock clock;
    TerminalKeyReader reader(0, clock);
    KeyBuffer keys;
    EXPECT_EQ(reader.pump(kPoll, keys, 1), c.room);
    for (int i = 0; i < 2; ++i) reader.pump(kPoll, keys, 1);
    EXPECT_EQ(end_requested(), c.end);
    EXPECT_EQ(fake.now, c.waited_ns);
    EXPECT_EQ(fake.read_calls, 0);
    clear_end_request();
  }
}

}  // namespace
}  // namespace zeda
