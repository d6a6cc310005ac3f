// SPDX-License-Identifier: MIT
#include "host/standard_streams.h"

#include "host/host.h"

namespace zeda {

void hold_standard_streams() { host().hold_standard_streams(); }

StartupRecord StartupRecord::of_process() {
  Host& system = host();
  StartupRecord record;
  record.stdin_console = system.is_terminal(kStandardInput);
  // A terminal is a character device too, so it is ruled out first: /dev/null gives console false
  // and device true, a pipe false for both.
  record.stdin_device = !record.stdin_console && system.is_character_device(kStandardInput);
  record.stdout_console = system.is_terminal(kStandardOutput);
  return record;
}

}  // namespace zeda
