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
// for the program to leave the display's calls (each made inside a Call); once one
// call has been under way for kGraceNs of that time (StuckCall), it finishes every
// recording (the
// finish-on-abandon registry), says so in one line, and ends the program as the
// request asked (by its signal, else with status 1). Calls that come back after
// that moment wait there for the end.
// Whether one and the same display call has been under way, since the end was
// asked for, for `grace_ns`: told at each look what the calls are then. Calls that
// keep coming and going (a show that ends in its own time) never add up to one.
class StuckCall {
 public:
  explicit StuckCall(std::int64_t grace_ns) : grace_ns_(grace_ns) {}
  // A look at `now_ns`, with `calls` under way and `entered` calls begun in all.
  bool look(std::int64_t now_ns, int calls, std::uint64_t entered) {
    if (calls == 0) {
      since_ns_ = -1;
      return false;
    }
    if (since_ns_ < 0 || entered != entered_) {
      since_ns_ = now_ns;
      entered_ = entered;
    }
    return now_ns - since_ns_ >= grace_ns_;
  }

 private:
  std::int64_t grace_ns_;
  std::int64_t since_ns_ = -1;  // when the call under way was first seen; -1: none
  std::uint64_t entered_ = 0;
};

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
  int calls_ = 0;              // calls under way
  std::uint64_t entered_ = 0;  // calls begun, ever
  bool abandoning_ = false;    // the thread ends the program
};

}  // namespace zeda
