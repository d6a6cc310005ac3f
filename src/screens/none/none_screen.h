// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

#include "host/terminal_modes.h"
#include "host/terminal_signals.h"
#include "pc/screen.h"
#include "screens/terminal_keys/terminal_key_reader.h"

namespace zeda {

// No screen at all: the pages stay in memory. When standard input is a terminal,
// its keys are read in raw mode, as the terminal screen reads them (without the
// alternate screen); otherwise waits just sleep.
class NoneScreen final : public Screen {
 public:
  // `in_fd`: the terminal the keys come from, -1 when standard input is not one.
  NoneScreen(int in_fd, Clock& clock) : in_fd_(in_fd), clock_(clock), reader_(in_fd, clock) {}
  NoneScreen(const NoneScreen&) = delete;
  NoneScreen& operator=(const NoneScreen&) = delete;
  ~NoneScreen() override { close(); }

  Result<void> open() override;
  void show(const Page&) override {}
  bool reads_pictures() const override { return false; }
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override;

 private:
  int in_fd_;
  Clock& clock_;
  std::optional<TerminalSignals> signals_;
  TerminalModes modes_;
  TerminalKeyReader reader_;
};

}  // namespace zeda
