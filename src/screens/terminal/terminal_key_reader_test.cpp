/*
 * Sends raw bytes through a pipe to the reader and checks which keys end up in the buffer, with no
 * real terminal involved. A test types or hangs up first and pumps afterwards, so the input is
 * already waiting and a timeout of 0 is enough, except where the wait for a lone Esc is itself
 * measured. The end request lives outside the fixture, which therefore clears it before and after
 * a test.
 */
#include "screens/terminal/terminal_key_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "pc/program_end.h"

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
    // -1 keeps the destructor from closing the descriptor again, when its number could already
    // belong to another file.
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

TEST(TerminalKeyReader, KeepsTheFirstFifteenKeysInOrder) {
  PipeTerminal terminal;
  TerminalKeyReader reader(terminal.fds[0]);
  KeyBuffer keys;
  terminal.type("abcdefghijklmnopqrst");  // 20 keys in one read
  reader.pump(0, keys);
  ASSERT_EQ(keys.size(), KeyBuffer::kCapacity);
  EXPECT_EQ(keys.pop(), (BiosKey{'a', 30}));
  EXPECT_EQ(keys.pop(), (BiosKey{'b', 48}));
  EXPECT_FALSE(end_requested());
}

TEST(TerminalKeyReader, ALoneEscArrivesOnceTheGapHasPassed) {
  PipeTerminal terminal;
  TerminalKeyReader reader(terminal.fds[0]);
  KeyBuffer keys;
  terminal.type("\x1b");
  reader.pump(0, keys);
  EXPECT_TRUE(keys.empty()) << "Esc counted before the gap";
  // A long wait ends when the Esc is due, not when the timeout runs out.
  const std::int64_t start = monotonic_ns();
  reader.pump(10'000'000'000, keys);
  // Half of the 10 s timeout: generous on a busy machine, yet out of reach if pump slept the whole
  // wait.
  EXPECT_LT(monotonic_ns() - start, 5'000'000'000);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys.pop(), (BiosKey{27, 1}));
}

TEST(TerminalKeyReader, ASequenceInOneReadIsOneKey) {
  PipeTerminal terminal;
  TerminalKeyReader reader(terminal.fds[0]);
  KeyBuffer keys;
  // Esc [ D is the left arrow, which has no character: its key is 0 with scan code 75. The CR
  // behind it must stay a key of its own.
  terminal.type("\x1b[D\r");
  reader.pump(0, keys);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys.pop(), (BiosKey{0, 75}));
  EXPECT_EQ(keys.pop(), (BiosKey{13, 28}));
}

TEST(TerminalKeyReader, AHungUpTerminalAsksForTheEnd) {
  PipeTerminal terminal;
  TerminalKeyReader reader(terminal.fds[0]);
  KeyBuffer keys;
  terminal.hang_up();
  reader.pump(0, keys);
  EXPECT_TRUE(end_requested());
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace zeda
