// SPDX-License-Identifier: MIT
#include "host/end_signals.h"

#include <sys/resource.h>

#include <csignal>
#include <initializer_list>

#include "host/program_end.h"

namespace zeda {

namespace {

void on_end_signal(int signal_number) { request_end_by_signal(signal_number); }

}  // namespace

namespace {

// Whether `signal_number` was ignored when the program started: a signal a
// process is started with ignored (nohup, a script's background job) stays so.
bool ignored_at_start(int signal_number) {
  struct sigaction found {};
  return sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
}

void catch_to_end(int signal_number, const struct sigaction& end) {
  if (!ignored_at_start(signal_number)) sigaction(signal_number, &end, nullptr);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal_number : {SIGPIPE, SIGXFSZ}) sigaction(signal_number, &ignore, nullptr);

  struct sigaction end {};
  end.sa_handler = on_end_signal;
  sigemptyset(&end.sa_mask);
  end.sa_flags = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT}) {
    catch_to_end(signal_number, end);
  }
  // SIGRTMIN is not a constant: the C library keeps the first few for itself.
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    catch_to_end(signal_number, end);
  }
}

void end_by_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  std::raise(signal_number);
}

}  // namespace zeda
