// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/host.h"

namespace zeda::testing {

// A host that hands every call to another, `target`: a test derives from it and
// overrides only the calls it has something to say about (a sync that fails, a
// rename refused), all the others going on to the host beneath as before.
class HostWrapper : public Host {
 public:
  // Keeps a reference and takes no ownership, so the target has to outlive the wrapper. Wrappers
  // can be stacked, since a wrapper is itself a Host: each passes its calls one step down.
  explicit HostWrapper(Host& target) : target_(target) {}
  // A wrapper given directly as another HostWrapper's argument matches this deleted copy better
  // than the constructor above, and does not compile. To stack one wrapper on another, pass the
  // inner one as a Host&, as MemoryFiles does with its `beneath` parameter.
  HostWrapper(const HostWrapper&) = delete;
  HostWrapper& operator=(const HostWrapper&) = delete;

  // Calls made through this go straight to the host beneath and skip whatever a derived class
  // overrides.
  Host& target() { return target_; }

  // The clock and the sleep are forwarded separately: a derived host that makes up its own time
  // has to override both, or a sleep passes on the target's clock while the made-up one stands
  // still.
  std::int64_t monotonic_ns() override { return target_.monotonic_ns(); }
  void sleep_ns(std::int64_t span_ns) override { target_.sleep_ns(span_ns); }
  Result<int> wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) override {
    return target_.wait_ready(fd, for_writing, timeout_ns);
  }
  // Forwarding goes one way. If the target calls its own methods while it serves a read, those
  // calls stay in the target and do not come back up to an override in a derived class.
  Result<std::size_t> read(int fd, void* data, std::size_t size) override {
    return target_.read(fd, data, size);
  }
  Result<std::size_t> write(int fd, const void* data, std::size_t size) override {
    return target_.write(fd, data, size);
  }
  // Passed on to the target's own write_now, not to write() of this object, so a test that
  // overrides write() alone does not see these calls. The same holds for write_at.
  Result<std::size_t> write_now(int fd, const void* data, std::size_t size) override {
    return target_.write_now(fd, data, size);
  }
  Result<int> wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) override {
    return target_.wait_either(read_fd, write_fd, timeout_ns);
  }
  bool fills_up(int fd) override { return target_.fills_up(fd); }
  std::size_t atomic_write_size() override { return target_.atomic_write_size(); }
  bool is_terminal(int fd) override { return target_.is_terminal(fd); }
  bool is_character_device(int fd) override { return target_.is_character_device(fd); }
  void hold_standard_streams() override { target_.hold_standard_streams(); }
  // `found` is the caller's own object, handed down by reference, so whatever the target fills in
  // reaches the caller without a copy here.
  bool read_terminal_settings(int fd, TerminalSettings& found) override {
    return target_.read_terminal_settings(fd, found);
  }
  void set_terminal_modes(int fd, const TerminalSettings& found,
                          TerminalModeRequest request) override {
    target_.set_terminal_modes(fd, found, request);
  }
  bool restore_terminal(int fd, const TerminalSettings& found, int out_fd,
                        std::string_view leaving) override {
    return target_.restore_terminal(fd, found, out_fd, leaving);
  }
  void discard_terminal_input(int fd) override { target_.discard_terminal_input(fd); }
  TerminalCells terminal_size(int fd) override { return target_.terminal_size(fd); }
  void catch_terminal_signals(bool on) override { target_.catch_terminal_signals(on); }
  void stop_process() override { target_.stop_process(); }
  void exit_now(int status) override { target_.exit_now(status); }
  // `body` arrives by value and is moved on, so the function and what it captured are not copied a
  // second time. The thread comes back inside the Result and belongs to the caller, who must join
  // or detach it before it is destroyed.
  Result<std::thread> start_quiet_thread(std::function<void()> body) override {
    return target_.start_quiet_thread(std::move(body));
  }
  // The mask given back here is what restore_signals takes later. A derived class that overrides
  // one of the pair should keep the other in step with it.
  SignalMask block_signals() override { return target_.block_signals(); }
  void restore_signals(const SignalMask& saved) override { target_.restore_signals(saved); }
  Result<int> create_new_file(const std::string& path) override {
    return target_.create_new_file(path);
  }
  Result<void> close(int fd) override { return target_.close(fd); }
  Result<void> sync(int fd) override { return target_.sync(fd); }
  Result<void> rename(const std::string& from, const std::string& to) override {
    return target_.rename(from, to);
  }
  Result<void> remove(const std::string& path) override { return target_.remove(path); }
  Result<long long> position(int fd) override { return target_.position(fd); }
  Result<long long> set_position(int fd, long long offset) override {
    return target_.set_position(fd, offset);
  }
  Result<void> truncate(int fd, long long size) override { return target_.truncate(fd, size); }
  Result<std::size_t> write_at(int fd, const void* data, std::size_t size,
                               long long offset) override {
    return target_.write_at(fd, data, size, offset);
  }
  Result<FileStatus> file_status(const std::string& path, bool follow_links) override {
    return target_.file_status(path, follow_links);
  }
  Result<FileStatus> descriptor_status(int fd) override { return target_.descriptor_status(fd); }
  Result<std::string> read_link(const std::string& path) override {
    return target_.read_link(path);
  }
  Result<std::vector<std::string>> folder_names(const std::string& folder) override {
    return target_.folder_names(folder);
  }
  Result<void> may_write(const std::string& path) override { return target_.may_write(path); }
  Result<int> open_for_writing(const std::string& path) override {
    return target_.open_for_writing(path);
  }
  Result<int> create_new_file_with_mode(const std::string& path, unsigned mode) override {
    return target_.create_new_file_with_mode(path, mode);
  }
  Result<int> open_to_inspect(const std::string& path) override {
    return target_.open_to_inspect(path);
  }
  Result<int> duplicate(int fd) override { return target_.duplicate(fd); }
  Result<void> lock_now(int fd) override { return target_.lock_now(fd); }
  Result<void> set_mode(int fd, unsigned mode) override { return target_.set_mode(fd, mode); }
  Result<void> set_owner(int fd, unsigned owner, unsigned group) override {
    return target_.set_owner(fd, owner, group);
  }
  // Reaches the target's rename_if_free and not this object's rename(), so a derived class that
  // refuses renames has to override both to catch both.
  Result<void> rename_if_free(const std::string& from, const std::string& to) override {
    return target_.rename_if_free(from, to);
  }
  std::vector<int> open_descriptors() override { return target_.open_descriptors(); }
  Result<int> open_for_reading(const std::string& path) override {
    return target_.open_for_reading(path);
  }
  Result<std::size_t> read_at(int fd, void* data, std::size_t size, long long offset) override {
    return target_.read_at(fd, data, size, offset);
  }
  unsigned creation_mask() override { return target_.creation_mask(); }
  long process_id() override { return target_.process_id(); }
  unsigned user_id() override { return target_.user_id(); }
  bool process_gone(long pid) override { return target_.process_gone(pid); }
  Result<std::string> program_file() override { return target_.program_file(); }
  // The handle comes from the target and means something to the target alone. An override that
  // makes up handles must also override library_symbol and unload_library, or its handles go down
  // to a host that did not give them out.
  Result<void*> load_library(const std::string& path) override {
    return target_.load_library(path);
  }
  void* library_symbol(void* handle, const char* name) override {
    return target_.library_symbol(handle, name);
  }
  void unload_library(void* handle) override { target_.unload_library(handle); }
  // Likewise the handle returned here is the one captured_error and end_error_capture pass down,
  // so the three are overridden together or not at all.
  Result<int> capture_standard_error() override { return target_.capture_standard_error(); }
  std::string captured_error(int handle, std::size_t at_most) override {
    return target_.captured_error(handle, at_most);
  }
  void end_error_capture(int handle) override { target_.end_error_capture(handle); }
  std::optional<std::string> environment(const std::string& name) override {
    return target_.environment(name);
  }
  std::string locale_codeset() override { return target_.locale_codeset(); }

 private:
  // Not owned, and fixed for the wrapper's whole life, since a reference cannot be made to refer
  // to another host.
  Host& target_;
};

}  // namespace zeda::testing
