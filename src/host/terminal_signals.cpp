/*
 * Turns SIGWINCH, SIGTSTP and SIGCONT into flags: a handler only stores 1, and ordinary code later
 * takes it. Repeats before a take count once. The constructor saves the previous actions, which
 * the destructor puts back.
 */
#include "host/terminal_signals.h"

#include <unistd.h>

namespace zeda {

namespace {

volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_continued = 0;

void on_winch(int) { g_resized = 1; }
void on_tstp(int) { g_stop = 1; }
void on_cont(int) { g_continued = 1; }

void install(int signal_number, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a blocked wait returns and sees the flag
  sigaction(signal_number, &action, old);
}

bool take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

}  // namespace

TerminalSignals::TerminalSignals() {
  // Reset before the handlers go in, so that a signal arriving during set-up is kept.
  g_resized = 0;
  g_stop = 0;
  g_continued = 0;
  install(SIGWINCH, on_winch, &old_winch_);
  install(SIGTSTP, on_tstp, &old_tstp_);
  install(SIGCONT, on_cont, &old_cont_);
}

TerminalSignals::~TerminalSignals() {
  sigaction(SIGWINCH, &old_winch_, nullptr);
  sigaction(SIGTSTP, &old_tstp_, nullptr);
  sigaction(SIGCONT, &old_cont_, nullptr);
}

bool TerminalSignals::take_resize() { return take(g_resized); }
bool TerminalSignals::take_stop() { return take(g_stop); }
bool TerminalSignals::take_continue() { return take(g_continued); }

// SIGSTOP cannot be caught, so this stops the process even while on_tstp handles SIGTSTP.
void stop_process() { ::kill(::getpid(), SIGSTOP); }

}  // namespace zeda
