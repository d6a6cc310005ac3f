// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zeda {

// Keeps an X server that stops answering (stopped, or its machine gone quiet) from
// holding the program's end: Xlib waits for the server without end, and no signal
// cuts that wait short. Once the end is asked for, a thread of its own waits
// kGraceNs for the program to leave the display's calls (each made inside a
// Call); if one is still under way then, it finishes every recording (the
// finish-on-abandon registry), says so in one line, and ends the program as the
// request asked (by its signal, else with status 1). Calls that come back after
// that moment wait there for the end.
class DisplayWatch {
 public:
  static constexpr std::int64_t kGraceNs = 800'000'000;
  // How often the thread looks for the end request.
  static constexpr std::int64_t kLookNs = 100'000'000;

  DisplayWatch() = default;
  DisplayWatch(const DisplayWatch&) = delete;
  DisplayWatch& operator=(const DisplayWatch&) = delete;
  ~DisplayWatch() { stop(); }

  // Starts the thread (again after stop); nothing when it runs already or the
  // system gives no thread (the end then waits for the server, as before).
  void start();
  // Stops the thread and waits for it.
  void stop();

  // One call into the display library, from the program's thread.
  class Call {
   public:
    explicit Call(DisplayWatch& watch);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call();

   private:
    DisplayWatch& watch_;
  };

  // Work of the program's own inside a Call (a recording started or stopped by
  // key): no display call is under way meanwhile, and nothing of it is finished
  // by the thread.
  class Aside {
   public:
    explicit Aside(DisplayWatch& watch);
    Aside(const Aside&) = delete;
    Aside& operator=(const Aside&) = delete;
    ~Aside();

   private:
    DisplayWatch& watch_;
  };

 private:
  void watch();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool stopping_ = false;
  int calls_ = 0;            // calls under way
  bool abandoning_ = false;  // the thread ends the program
};

}  // namespace zeda
