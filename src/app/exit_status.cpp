#include "app/exit_status.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host/program_end.h"

namespace zeda {

int show_status(ShowEnd end, bool recording_stopped) {
  if (end == ShowEnd::kFatalReport || recording_stopped) return kExitFailure;
  return kExitShowEnded;
}

void exit_program(int status) {
  if (const int signal_number = end_signal(); signal_number != 0) {
    std::fflush(nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // The show has already ended in order: a signal whose default also dumps core
    // (SIGQUIT, SIGXCPU) reports itself without leaving a core behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    std::raise(signal_number);
    // Only a signal whose default is not to end the process gets here.
    status = 128 + signal_number;
  }
  std::exit(status);
}

}  // namespace zeda
