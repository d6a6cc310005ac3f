// SPDX-License-Identifier: MIT
#include "app/exit_status.h"

#include <cstdio>
#include <cstdlib>

#include "host/end_signals.h"
#include "host/program_end.h"

namespace zeda {

int show_status(ShowEnd end, bool recording_stopped, bool output_failed) {
  if (end == ShowEnd::kFatalReport || recording_stopped || output_failed || end_by_fault()) {
    return kExitFailure;
  }
  return kExitShowEnded;
}

void exit_program(int status) {
  if (const int signal_number = end_signal(); signal_number != 0) {
    std::fflush(nullptr);
    // The show has already ended in order: the signal reports itself, without a core.
    end_by_signal(signal_number);
    // Only a signal whose default is not to end the process gets here.
    status = 128 + signal_number;
  }
  std::exit(status);
}

}  // namespace zeda
