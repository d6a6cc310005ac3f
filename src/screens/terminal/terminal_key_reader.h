#pragma once

#include <cstdint>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "screens/terminal/terminal_keys.h"

namespace zeda {

// Reads the keys typed on a terminal in raw mode into the keyboard buffer.
class TerminalKeyReader {
 public:
  // `fd` is the terminal; -1 reads nothing, and pump only waits. `clock` times a
  // lone Esc.
  TerminalKeyReader(int fd, Clock& clock) : fd_(fd), clock_(clock) {}

  // Waits at most `timeout_ns` for bytes (less when an Esc waits to be completed),
  // decodes what came and queues the keys; keys beyond the buffer's 15 are dropped.
  // A signal cuts the wait short. A terminal that hung up asks for the end.
  void pump(std::int64_t timeout_ns, KeyBuffer& keys);

 private:
  int fd_;
  Clock& clock_;
  TerminalKeyDecoder decoder_;
  std::vector<BiosKey> decoded_;
};

}  // namespace zeda
