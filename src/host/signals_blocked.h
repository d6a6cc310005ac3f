// SPDX-License-Identifier: MIT
#pragma once

#include "host/host.h"

namespace zeda {

// Blocks every signal in the calling thread while it lives and gives the thread its
// mask back on every way out. Threads started meanwhile inherit the full mask:
// libraries start theirs inside their set-up calls (the video encoders, the window's
// system), and the program's signals must reach only the thread that shows the
// pictures, whose waits they interrupt and whose terminal modes they guard. Signals
// that come meanwhile wait until the mask is given back.
class SignalsBlocked {
 public:
  SignalsBlocked() : saved_(host().block_signals()) {}
  ~SignalsBlocked() { host().restore_signals(saved_); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  SignalMask saved_;
};

}  // namespace zeda
