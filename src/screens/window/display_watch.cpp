// SPDX-License-Identifier: MIT
#include "screens/window/display_watch.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/abandon.h"
#include "host/end_signals.h"
#include "host/host.h"
#include "host/program_end.h"
#include "host/standard_streams.h"
#include "host/text_out.h"

namespace zeda {

namespace {

constexpr const char* kAbandonLine =
    "zeda: the X server does not answer; the show ends without it, its recordings complete";

}  // namespace

void DisplayWatch::start() {
  if (thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  // Without the thread the end waits for the server, as Xlib makes it.
  if (Result<std::thread> started = host().start_quiet_thread([this] { watch(); }); started) {
    thread_ = std::move(started).value();
  }
}

void DisplayWatch::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

DisplayWatch::Call::Call(DisplayWatch& watch) : watch_(watch) {
  const std::lock_guard<std::mutex> lock(watch_.mutex_);
  ++watch_.calls_;
  ++watch_.entered_;
}

DisplayWatch::Call::~Call() {
  std::unique_lock<std::mutex> lock(watch_.mutex_);
  --watch_.calls_;
  // The thread is finishing the recordings and ending the program: nothing here
  // may touch them meanwhile.
  while (watch_.abandoning_) watch_.wake_.wait(lock);
}

DisplayWatch::Aside::Aside(DisplayWatch& watch) : watch_(watch) {
  const std::lock_guard<std::mutex> lock(watch_.mutex_);
  --watch_.calls_;
}

DisplayWatch::Aside::~Aside() {
  const std::lock_guard<std::mutex> lock(watch_.mutex_);
  ++watch_.calls_;
}

void DisplayWatch::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  StuckCall stuck(kGraceNs);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::nanoseconds(kLookNs));
    if (stopping_) break;
    if (!end_requested()) continue;
    if (!stuck.look(host().monotonic_ns(), calls_, entered_)) continue;
    // The program's thread has been inside one display call for the grace since
    // the end was asked for: the server does not answer.
    abandoning_ = true;
    lock.unlock();
    finish_everything_now();
    (void)write_all(kStandardError, std::string(kAbandonLine) + "\n");
    if (const int signal_number = end_signal(); signal_number != 0) end_by_signal(signal_number);
    host().exit_now(1);
    std::_Exit(1);
  }
}

}  // namespace zeda
