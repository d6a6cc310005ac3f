/*
 * Hands SIGINT, SIGTERM and SIGHUP to request_end(), and ignores SIGPIPE so that writing to a
 * closed pipe fails with EPIPE.
 */
#include "app/signals.h"

#include <csignal>
#include <initializer_list>

#include "pc/program_end.h"

namespace zeda {

namespace {

void on_end_signal(int) { request_end(); }

}  // namespace

void install_signal_handlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction end {};
  end.sa_handler = on_end_signal;
  sigemptyset(&end.sa_mask);
  // Without SA_RESTART, a blocked read() fails with EINTR.
  end.sa_flags = 0;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &end, nullptr);
}

}  // namespace zeda
