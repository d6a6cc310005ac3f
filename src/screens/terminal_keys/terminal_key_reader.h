// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  void pump(std::int64_t timeout_ns, KeyBuffer& keys) { pump(timeout_ns, keys, -1); }
  // The same, and the wait ends as soon as `room_fd` can be written to as well
  // (-1: not looked at): whether it can. A `room_fd` that is no open descriptor any
  // more asks for the end, as a terminal that hung up does, and is not looked at
  // again.
  bool pump(std::int64_t timeout_ns, KeyBuffer& keys, int room_fd);

  // The byte that asks for the end instead of being a key: the terminal's quit
  // character (see TerminalModes::quit_character), the way out of a show whose
  // polls no longer come. -1: none.
  void set_quit_byte(int byte) { quit_byte_ = byte; }

  // Writes `question` to `out_fd` and reads the terminal's answers until one of
  // them satisfies `last` or `timeout_ns` have passed. Keys typed meanwhile are
  // kept, in order, for the next pump; the answers are returned, never taken for
  // keys. Nothing is asked when the terminal cannot be read.
  std::vector<std::string> ask(int out_fd, std::string_view question, std::int64_t timeout_ns,
                               bool (*last)(std::string_view answer));
  // Answers that came later, with the keys of pump; taking them clears the list.
  std::vector<std::string> take_reports();
  // Until `until_ns` the answers to a question are still expected: a sequence that
  // waits for its rest is not taken for keys before then (see
  // TerminalKeyDecoder::expect_answers_until). 0 expects none.
  void expect_answers_until(std::int64_t until_ns) { decoder_.expect_answers_until(until_ns); }

 private:
  int fd_;
  int quit_byte_ = -1;
  bool output_gone_ = false;  // the descriptor the room was looked for on is closed
  Clock& clock_;
  // Reads what is there within `timeout_ns` into decoded_ and reports_; the wait
  // also ends when `room_fd` (-1: none) can be written to: whether it can.
  bool read_some(std::int64_t timeout_ns, int room_fd = -1);

  TerminalKeyDecoder decoder_;
  std::vector<BiosKey> decoded_;  // keys read and not yet queued
  std::vector<std::string> reports_;
};

}  // namespace zeda
