// SPDX-License-Identifier: MIT
#include "screens/none/none_screen.h"

namespace zeda {

Result<void> NoneScreen::open() {
  // Succeeds with nothing set up when no terminal was given, or when the modes are already held
  // from an earlier open().
  if (in_fd_ < 0 || modes_.held()) return {};
  signals_.emplace();
  TerminalModes::Wanted wanted;
  wanted.modes.raw_keys = true;
  wanted.alternate_screen = false;
  if (!modes_.enter(in_fd_, in_fd_, wanted)) {
    // Keys cannot be read from this terminal; the show runs on without them.
    signals_.reset();
    // From here on open() returns at once and handle_events() only sleeps.
    in_fd_ = -1;
    return {};
  }
  reader_.set_quit_byte(modes_.quit_character());
  return {};
}

void NoneScreen::handle_events(std::int64_t timeout_ns, KeyBuffer& keys) {
  if (!modes_.held()) {
    clock_.sleep_for(timeout_ns);
    return;
  }
  // The modes are given back before the process stops; the continue that wakes it is taken here,
  // ahead of the check below.
  if (TerminalSignals::take_stop()) {
    modes_.restore();
    stop_process();
    TerminalSignals::take_continue();
    modes_.reenter();
  }
  if (TerminalSignals::take_continue()) modes_.reenter();
  reader_.pump(timeout_ns, keys);
}

void NoneScreen::close() {
  modes_.restore();
  signals_.reset();
}

}  // namespace zeda
