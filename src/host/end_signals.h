// SPDX-License-Identifier: MIT
#pragma once

namespace zeda {

// Makes every signal whose default action ends the process ask for an orderly end
// instead (see request_end_by_signal): SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT and the
// real-time signals the C library leaves to programs. SIGPIPE and SIGXFSZ are
// ignored: a reader that went away and a file-size limit fail the write that met
// them, and the writer reports it. The signals of the program's own faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their default
// action. A signal that was ignored when the program started (nohup, the background
// job of a script) stays ignored, as it does for every program. Blocking calls are
// interrupted rather than restarted, so that the request is seen.
void install_signal_handlers();

// Ends the process by `signal_number` as that signal's default action would, so
// that whoever started it sees the signal; a signal whose default also dumps core
// (SIGQUIT, SIGXCPU) leaves none behind. Returns only when the default of the
// signal is not to end the process.
void end_by_signal(int signal_number);

}  // namespace zeda
