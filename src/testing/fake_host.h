// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/host.h"

namespace zeda::testing {

// A host whose descriptors follow a script, for the faults that only the system can
// cause: a reader that stalls, a write that takes part, EINTR and EAGAIN, a signal
// at any point. Every wait, read and write takes the next step of its own script;
// time passes only when a wait runs out or a sleep sleeps. A wait on no descriptor
// only lets its time pass. Put in place with
// HostOverride.
class FakeHost final : public Host {
 public:
  // One step of a script. For a wait: 1 ready, 0 the time ran out, or -errno. For
  // a read or a write: how many bytes it takes, or -errno.
  struct Step {
    long result = 0;
    // The end is asked for (as SIGTERM would) as the step is taken: the signal
    // that arrives while the call waits.
    int end_signal = 0;
  };

  std::deque<Step> waits;                // past the script: ready at once
  std::deque<Step> reads;                // past the script: the end of the input
  std::deque<Step> writes;               // past the script: everything is taken
  std::string input;                     // what the reads give, from the front
  std::string written;                   // what the writes took, in order
  std::vector<std::size_t> write_sizes;  // what each write was offered
  int read_calls = 0;
  std::vector<std::string> calls;  // the terminal and process calls, in order

  bool pipe_like = false;
  std::size_t atomic_size = 4;
  bool terminal = false;
  bool character_device = false;
  bool terminal_takes_settings = true;
  TerminalCells cells{80, 24};
  std::int64_t now = 0;

  std::int64_t monotonic_ns() override { return now; }
  void sleep_ns(std::int64_t span_ns) override;
  int wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) override;
  long read(int fd, void* data, std::size_t size) override;
  long write(int fd, const void* data, std::size_t size) override;
  bool fills_up(int) override { return pipe_like; }
  std::size_t atomic_write_size() override { return atomic_size; }
  bool is_terminal(int) override { return terminal; }
  bool is_character_device(int) override { return character_device; }
  void hold_standard_streams() override { calls.push_back("hold standard streams"); }
  bool read_terminal_settings(int fd, TerminalSettings& found) override;
  void set_terminal_modes(int fd, const TerminalSettings& found,
                          TerminalModeRequest request) override;
  bool restore_terminal(int fd, const TerminalSettings& found, int out_fd,
                        std::string_view leaving) override;
  void discard_terminal_input(int fd) override;
  TerminalCells terminal_size(int) override { return cells; }
  void catch_terminal_signals(bool on) override;
  void stop_process() override { calls.push_back("stop"); }
  void exit_now(int status) override { calls.push_back("exit " + std::to_string(status)); }
  std::thread start_quiet_thread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }
  SignalMask block_signals() override {
    calls.push_back("block signals");
    return {};
  }
  void restore_signals(const SignalMask&) override { calls.push_back("restore signals"); }
  // Files are the machine's: the scripted host only counts what it is asked.
  int create_new_file(const std::string& path) override { return refuse("create " + path); }
  int close(int fd) override { return refuse("close " + std::to_string(fd)); }
  int sync(int fd) override { return refuse("sync " + std::to_string(fd)); }
  int rename(const std::string& from, const std::string& to) override {
    return refuse("rename " + from + " " + to);
  }
  int remove(const std::string& path) override { return refuse("remove " + path); }
  long long position(int fd) override { return refuse("position " + std::to_string(fd)); }
  long long set_position(int fd, long long) override {
    return refuse("set position " + std::to_string(fd));
  }
  int truncate(int fd, long long) override { return refuse("truncate " + std::to_string(fd)); }
  long write_at(int fd, const void*, std::size_t, long long) override {
    return refuse("write at " + std::to_string(fd));
  }
  int file_status(const std::string& path, bool, FileStatus&) override {
    return refuse("status " + path);
  }
  int descriptor_status(int fd, FileStatus&) override {
    return refuse("status " + std::to_string(fd));
  }
  std::string read_link(const std::string& path, int& error) override {
    error = refuse("read link " + path);
    return {};
  }
  std::vector<std::string> folder_names(const std::string& folder, int& error) override {
    error = refuse("list " + folder);
    return {};
  }
  int may_write(const std::string& path) override { return refuse("may write " + path); }
  int open_for_writing(const std::string& path) override { return refuse("open " + path); }
  int create_new_file_with_mode(const std::string& path, unsigned) override {
    return refuse("create " + path);
  }
  int open_to_inspect(const std::string& path) override { return refuse("inspect " + path); }
  int duplicate(int fd) override { return refuse("duplicate " + std::to_string(fd)); }
  int lock_now(int fd) override { return refuse("lock " + std::to_string(fd)); }
  int set_mode(int fd, unsigned) override { return refuse("set mode " + std::to_string(fd)); }
  int set_owner(int fd, unsigned, unsigned) override {
    return refuse("set owner " + std::to_string(fd));
  }
  int rename_if_free(const std::string& from, const std::string& to) override {
    return refuse("rename if free " + from + " " + to);
  }
  long process_id() override { return refuse("process id"); }
  unsigned user_id() override {
    calls.push_back("user id");
    return 0;
  }
  bool process_gone(long pid) override {
    calls.push_back("process gone " + std::to_string(pid));
    return false;
  }

 private:
  static Step take(std::deque<Step>& script, Step otherwise);
  int refuse(std::string call) {
    calls.push_back(std::move(call));
    return -ENOSYS;
  }
};

}  // namespace zeda::testing
