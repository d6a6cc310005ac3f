// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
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

  // Past the script of the writes: how many more bytes the reader takes before it
  // is full (-1: no end). A full reader's writes take none (they fail with EAGAIN)
  // and its waits for room run out; what is given here is its room again.
  long room = -1;

  bool pipe_like = false;
  std::size_t atomic_size = 4;
  bool terminal = false;
  bool character_device = false;
  bool terminal_takes_settings = true;
  TerminalCells cells{80, 24};
  std::int64_t now = 0;
  // The environment's variables, and the locale's character set.
  std::map<std::string, std::string> variables;
  std::string codeset = "UTF-8";
  // Input that arrives at its time: with `timed_input` on, a wait on a descriptor is
  // ready once bytes have arrived, passing the time until the next piece comes (at
  // most the wait's timeout), and a read takes what has arrived by then.
  struct Arrival {
    std::int64_t at_ns = 0;
    std::string bytes;
  };
  bool timed_input = false;
  std::deque<Arrival> arrivals;

  // Scripted files, for the checks that a file's status decides. A path or a
  // descriptor found here gives what it holds; any other is refused as below.
  std::map<std::string, FileStatus> statuses;  // file_status, either way
  std::map<std::string, int> status_errors;    // or the negative reason it fails
  std::map<int, FileStatus> descriptors;       // descriptor_status; the open ones
  std::map<std::string, int> readable;         // open_for_reading's descriptors
  std::map<int, std::string> contents;         // what read_at reads
  std::map<std::string, std::string> links;    // read_link
  unsigned user = 0;                           // user_id
  unsigned umask = 022;                        // creation_mask
  std::string self;                            // program_file
  std::map<std::string, int> creatable;        // create_new_file's descriptors
  std::map<int, int> closes;                   // what close gives these descriptors

  std::int64_t monotonic_ns() override { return now; }
  void sleep_ns(std::int64_t span_ns) override;
  Result<int> wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) override;
  Result<std::size_t> read(int fd, void* data, std::size_t size) override;
  Result<std::size_t> write(int fd, const void* data, std::size_t size) override;
  // Scripted as write is, from the same script.
  Result<std::size_t> write_now(int fd, const void* data, std::size_t size) override {
    return write(fd, data, size);
  }
  // From the script of the waits: a step's result is what is found (kReadable,
  // kWritable), less what was not looked at; past the script everything looked
  // at is ready at once.
  Result<int> wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) override;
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
  Result<std::thread> start_quiet_thread(std::function<void()> body) override {
    return std::thread(std::move(body));
  }
  SignalMask block_signals() override {
    calls.push_back("block signals");
    return {};
  }
  void restore_signals(const SignalMask&) override { calls.push_back("restore signals"); }
  // Files are the machine's but for those scripted: the scripted host only counts
  // what it is asked.
  Result<int> create_new_file(const std::string& path) override {
    int fd = 0;
    if (const int error = scripted(creatable, path, fd, "create " + path); error != 0) {
      return Error{-error};
    }
    return fd;
  }
  Result<void> close(int fd) override {
    int result = 0;
    const int error = scripted(closes, fd, result, "close " + std::to_string(fd));
    return outcome(error != 0 ? error : result);
  }
  Result<void> sync(int fd) override { return outcome(refuse("sync " + std::to_string(fd))); }
  Result<void> rename(const std::string& from, const std::string& to) override {
    return outcome(refuse("rename " + from + " " + to));
  }
  Result<void> remove(const std::string& path) override {
    return outcome(refuse("remove " + path));
  }
  Result<long long> position(int fd) override {
    return Error{-refuse("position " + std::to_string(fd))};
  }
  Result<long long> set_position(int fd, long long) override {
    return Error{-refuse("set position " + std::to_string(fd))};
  }
  Result<void> truncate(int fd, long long) override {
    return outcome(refuse("truncate " + std::to_string(fd)));
  }
  Result<std::size_t> write_at(int fd, const void*, std::size_t, long long) override {
    return Error{-refuse("write at " + std::to_string(fd))};
  }
  Result<FileStatus> file_status(const std::string& path, bool) override {
    if (const auto error = status_errors.find(path); error != status_errors.end()) {
      calls.push_back("status " + path);
      return Error{-error->second};
    }
    FileStatus found;
    if (const int error = scripted(statuses, path, found, "status " + path); error != 0) {
      return Error{-error};
    }
    return found;
  }
  Result<FileStatus> descriptor_status(int fd) override {
    FileStatus found;
    if (const int error = scripted(descriptors, fd, found, "status " + std::to_string(fd));
        error != 0) {
      return Error{-error};
    }
    return found;
  }
  Result<std::string> read_link(const std::string& path) override {
    std::string found;
    if (const int error = scripted(links, path, found, "read link " + path); error != 0) {
      return Error::system(-error);
    }
    return found;
  }
  Result<std::vector<std::string>> folder_names(const std::string& folder) override {
    return Error::system(-refuse("list " + folder));
  }
  Result<void> may_write(const std::string& path) override {
    return outcome(refuse("may write " + path));
  }
  Result<int> open_for_writing(const std::string& path) override {
    return Error{-refuse("open " + path)};
  }
  Result<int> create_new_file_with_mode(const std::string& path, unsigned) override {
    return Error{-refuse("create " + path)};
  }
  Result<int> open_to_inspect(const std::string& path) override {
    return Error{-refuse("inspect " + path)};
  }
  Result<int> duplicate(int fd) override {
    return Error{-refuse("duplicate " + std::to_string(fd))};
  }
  Result<void> lock_now(int fd) override { return outcome(refuse("lock " + std::to_string(fd))); }
  Result<void> set_mode(int fd, unsigned) override {
    return outcome(refuse("set mode " + std::to_string(fd)));
  }
  Result<void> set_owner(int fd, unsigned, unsigned) override {
    return outcome(refuse("set owner " + std::to_string(fd)));
  }
  Result<void> rename_if_free(const std::string& from, const std::string& to) override {
    return outcome(refuse("rename if free " + from + " " + to));
  }
  std::vector<int> open_descriptors() override {
    calls.push_back("open descriptors");
    std::vector<int> open;
    for (const auto& [fd, status] : descriptors) open.push_back(fd);
    return open;
  }
  Result<int> open_for_reading(const std::string& path) override {
    int fd = 0;
    if (const int error = scripted(readable, path, fd, "open to read " + path); error != 0) {
      return Error{-error};
    }
    return fd;
  }
  Result<std::size_t> read_at(int fd, void* data, std::size_t size, long long offset) override;
  unsigned creation_mask() override {
    calls.push_back("creation mask");
    return umask;
  }
  long process_id() override { return refuse("process id"); }
  unsigned user_id() override {
    calls.push_back("user id");
    return user;
  }
  bool process_gone(long pid) override {
    calls.push_back("process gone " + std::to_string(pid));
    return false;
  }
  // The program's own file (read_link's refusal when empty); the libraries are
  // refused, and standard error is never caught.
  Result<std::string> program_file() override {
    calls.push_back("program file");
    if (self.empty()) return Error::system(ENOSYS);
    return self;
  }
  Result<void*> load_library(const std::string& path) override {
    return Error{-refuse("load " + path), path + ": the test host loads no library"};
  }
  void* library_symbol(void*, const char* name) override {
    refuse(std::string("symbol ") + name);
    return nullptr;
  }
  void unload_library(void*) override { calls.push_back("unload"); }
  Result<int> capture_standard_error() override { return Error{-refuse("capture standard error")}; }
  std::string captured_error(int, std::size_t) override {
    calls.push_back("captured error");
    return {};
  }
  void end_error_capture(int) override { calls.push_back("end error capture"); }
  std::optional<std::string> environment(const std::string& name) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::string locale_codeset() override { return codeset; }

 private:
  // The scripted answers, a negative number the error's, as the steps hold them.
  int scripted_wait_ready(int fd, bool for_writing, std::int64_t timeout_ns);
  int scripted_wait_either(int read_fd, int write_fd, std::int64_t timeout_ns);
  long scripted_read(int fd, void* data, std::size_t size);
  long scripted_write(int fd, const void* data, std::size_t size);
  static Step take(std::deque<Step>& script, Step otherwise);
  // Moves the pieces that have arrived by now into the input.
  void arrive();
  template <typename Key, typename Value>
  int scripted(const std::map<Key, Value>& script, const Key& key, Value& found, std::string call) {
    const auto entry = script.find(key);
    if (entry == script.end()) return refuse(std::move(call));
    calls.push_back(std::move(call));
    found = entry->second;
    return 0;
  }
  // A scripted result, 0 or the negative reason, as the host's calls give it.
  static Result<void> outcome(int result) {
    if (result == 0) return {};
    return Error{-result};
  }
  int refuse(std::string call) {
    calls.push_back(std::move(call));
    return -ENOSYS;
  }
};

}  // namespace zeda::testing
