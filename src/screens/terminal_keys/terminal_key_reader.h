#pragma once

#include <cstdint>

#include "host/clock.h"
#include "pc/keyboard.h"
#include "screens/terminal_keys/terminal_keys.h"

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

  // The byte that asks for the end instead of being a key: the terminal's quit
  // character (see TerminalModes::quit_character), the way out of a show whose
  // polls no longer come. -1: none.
  void set_quit_byte(int byte) { quit_byte_ = byte; }

 private:
  int fd_;
  int quit_byte_ = -1;
  Clock& clock_;
  TerminalKeyDecoder decoder_;
  std::vector<BiosKey> decoded_;
};

}  // namespace zeda
