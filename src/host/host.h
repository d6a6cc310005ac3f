// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/result.h"

namespace zeda {

// A terminal's settings as they were found, kept to be given back. Only the host
// that read them knows what the bytes hold.
struct TerminalSettings {
  alignas(std::max_align_t) std::array<unsigned char, 256> state{};
  // The terminal's quit character (normally Ctrl+\), -1 when it has none.
  int quit_character = -1;
};

// The modes the program may put a terminal in.
struct TerminalModeRequest {
  // No echo, no line editing, no signals from keys (Ctrl+C reads as the key of code
  // 3), no flow control, CR kept as CR. Otherwise only echo and line editing go.
  bool raw_keys = true;
};

// A terminal's size in character cells, and in pixels where its window says (0
// where it does not).
struct TerminalCells {
  int columns = 0;
  int rows = 0;
  int pixel_width = 0;
  int pixel_height = 0;
};

// A thread's signal mask as it was, kept to be given back. Only the host that read
// it knows what the bytes hold.
struct SignalMask {
  alignas(std::max_align_t) std::array<unsigned char, 128> state{};
};

// What the system says of a file.
struct FileStatus {
  enum class Kind { kRegular, kDirectory, kFifo, kCharacterDevice, kBlockDevice, kLink, kOther };
  Kind kind = Kind::kOther;
  unsigned mode = 0;  // the permission bits, with set-user, set-group and sticky
  unsigned owner = 0;
  unsigned group = 0;
  unsigned long long links = 0;  // the names the file has
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;  // bytes
};

// The signals that a terminal sends a program that holds it.
enum class TerminalSignal { kResize, kStop, kContinue };

// For a host's own answers: a count or a ready flag as the system call gave it,
// where a negative number is the error number's negation, as the Result the calls
// return (a failure's words left empty).
inline Result<std::size_t> count_or_error(long got) {
  if (got < 0) return Error{static_cast<int>(-got)};
  return static_cast<std::size_t>(got);
}
inline Result<int> ready_or_error(int got) {
  if (got < 0) return Error{-got};
  return got;
}

// The operating system as the program uses it: time, descriptors, terminals and
// the process. Everything above this floor reaches the system through host(), so
// that a test can put a scripted host in its place; the POSIX one is the program's.
// A call that fails returns the system's reason: a Result's Error, whose code is the
// system's error number and whose words may be left to the caller (Error::system
// gives the system's own). The reads, writes and waits that the show's text and keys
// go through leave the words empty always, so that a failure costs no text.
class Host {
 public:
  virtual ~Host() = default;

  // The machine's monotonic time in nanoseconds since an arbitrary start.
  virtual std::int64_t monotonic_ns() = 0;
  // Sleeps `span_ns`; a signal ends the sleep early.
  virtual void sleep_ns(std::int64_t span_ns) = 0;

  // Waits at most `timeout_ns` until `fd` can be read from (or written to, with
  // `for_writing`): 1 when it can, 0 when the time ran out; fails with EINTR when a
  // signal cut the wait short, EBADF when `fd` is no open descriptor. A negative
  // `fd` only waits.
  virtual Result<int> wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) = 0;
  // Reads or writes at most `size` bytes: how many, or the system's reason. A read
  // of 0 is the end of the input.
  virtual Result<std::size_t> read(int fd, void* data, std::size_t size) = 0;
  virtual Result<std::size_t> write(int fd, const void* data, std::size_t size) = 0;
  // Writes what `fd` takes at once, never waiting for its reader, also on a
  // descriptor shared with others that wait (a terminal): how many bytes; fails with
  // EAGAIN when it takes none now, or with the system's reason.
  virtual Result<std::size_t> write_now(int fd, const void* data, std::size_t size) = 0;
  // What wait_either finds.
  static constexpr int kReadable = 1;
  static constexpr int kWritable = 2;
  // Waits at most `timeout_ns` until `read_fd` can be read from or `write_fd`
  // written to (either may be -1: not looked at): kReadable and kWritable for those
  // that can, 0 when the time ran out; fails with EINTR when a signal cut the wait
  // short, EBADF when one is no open descriptor.
  virtual Result<int> wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) = 0;
  // A pipe or a socket: a write blocks until its reader has made room for all of it,
  // except a write of at most atomic_write_size() bytes once the wait says there is room.
  virtual bool fills_up(int fd) = 0;
  virtual std::size_t atomic_write_size() = 0;
  virtual bool is_terminal(int fd) = 0;
  // A character device that is no terminal (/dev/null).
  virtual bool is_character_device(int fd) = 0;
  // Opens the null device on each of the descriptors 0, 1 and 2 that is closed.
  virtual void hold_standard_streams() = 0;

  // Reads the settings of the terminal at `fd`; false when it is no terminal.
  virtual bool read_terminal_settings(int fd, TerminalSettings& found) = 0;
  // Puts the terminal at `fd` in the modes asked for, from the settings `found`.
  virtual void set_terminal_modes(int fd, const TerminalSettings& found,
                                  TerminalModeRequest request) = 0;
  // Writes `leaving` (the controls that give the screen back) to `out_fd`, then
  // gives the terminal at `fd` the settings `found` back: both also from the
  // background of the terminal, where they would otherwise stop the process, and
  // neither cut short by a signal; `leaving` is given up on once the terminal has
  // taken none of it for kClosingPatienceNs. False when the terminal would not take
  // the settings.
  virtual bool restore_terminal(int fd, const TerminalSettings& found, int out_fd,
                                std::string_view leaving) = 0;
  // Throws away what was typed on the terminal at `fd` and not read yet.
  virtual void discard_terminal_input(int fd) = 0;
  // The size of the terminal at `fd`; none when it does not say.
  virtual TerminalCells terminal_size(int fd) = 0;

  // While on, the terminal's signals (a resize, a stop from the keyboard, a
  // continue) are only noted (see take_terminal_signal); off gives back what the
  // process did with them before.
  virtual void catch_terminal_signals(bool on) = 0;
  // Stops the process as a stop from the keyboard would have by default; returns
  // once it is continued.
  virtual void stop_process() = 0;
  // Ends the process at once with `status`, without unwinding.
  virtual void exit_now(int status) = 0;
  // Starts a thread that runs `body` and takes no signal, so that the signals that
  // end the program reach the thread whose waits they cut short. Fails, with the
  // system's reason, when the system gives no thread; the mask is given back.
  virtual Result<std::thread> start_quiet_thread(std::function<void()> body) = 0;
  // Blocks every signal in the calling thread, returning its mask as it was; signals
  // that come meanwhile wait until restore_signals gives it back.
  virtual SignalMask block_signals() = 0;
  virtual void restore_signals(const SignalMask& saved) = 0;

  // Files. Creates `path` for writing, only where no file of that name is yet:
  // the descriptor, or a failure (EEXIST when one is).
  virtual Result<int> create_new_file(const std::string& path) = 0;
  // Closes `fd`; fails with the reason the last of the file did not get out.
  virtual Result<void> close(int fd) = 0;
  // Waits until what was written to `fd` is on the disk.
  virtual Result<void> sync(int fd) = 0;
  // Gives the file at `from` the name `to`, in place of any file of that name.
  virtual Result<void> rename(const std::string& from, const std::string& to) = 0;
  virtual Result<void> remove(const std::string& path) = 0;
  // How far into its file `fd` has written; fails on a pipe.
  virtual Result<long long> position(int fd) = 0;
  // Puts `fd` at `offset` of its file: the offset; fails on a pipe.
  virtual Result<long long> set_position(int fd, long long offset) = 0;
  // Cuts the file at `fd` to `size` bytes.
  virtual Result<void> truncate(int fd, long long size) = 0;
  // Writes at `offset`, wherever the descriptor stands: how many bytes.
  virtual Result<std::size_t> write_at(int fd, const void* data, std::size_t size,
                                       long long offset) = 0;

  // The status of the file `path` names, its links followed (or, without
  // `follow_links`, of a link itself).
  virtual Result<FileStatus> file_status(const std::string& path, bool follow_links) = 0;
  // The status of the file open at `fd`.
  virtual Result<FileStatus> descriptor_status(int fd) = 0;
  // What the link `path` holds; fails, with the system's reason, when it cannot be
  // read.
  virtual Result<std::string> read_link(const std::string& path) = 0;
  // The names in `folder` ("" the current one), without "." and ".."; fails, with
  // the system's reason, when it cannot be read.
  virtual Result<std::vector<std::string>> folder_names(const std::string& folder) = 0;
  // Succeeds when the process's own user may write the file `path` names; else
  // fails with the reason.
  virtual Result<void> may_write(const std::string& path) = 0;
  // Opens `path` for writing, as it is (a FIFO waits for its reader): the descriptor,
  // or a failure (EINTR when a signal cut the wait short).
  virtual Result<int> open_for_writing(const std::string& path) = 0;
  // Creates `path` for writing with `mode` less the umask, only where no file of
  // that name is yet: the descriptor.
  virtual Result<int> create_new_file_with_mode(const std::string& path, unsigned mode) = 0;
  // Opens `path` to look at it without a wait and without following a link: the
  // descriptor.
  virtual Result<int> open_to_inspect(const std::string& path) = 0;
  // A second descriptor for what `fd` has open.
  virtual Result<int> duplicate(int fd) = 0;
  // Takes the exclusive lock of the file open at `fd`, without waiting; fails with
  // EWOULDBLOCK while another holds it.
  virtual Result<void> lock_now(int fd) = 0;
  virtual Result<void> set_mode(int fd, unsigned mode) = 0;
  virtual Result<void> set_owner(int fd, unsigned owner, unsigned group) = 0;
  // Gives the file at `from` the name `to` unless a file has it; fails with EEXIST
  // when one has, or the reason.
  virtual Result<void> rename_if_free(const std::string& from, const std::string& to) = 0;
  // The descriptors the process has open, in increasing order.
  virtual std::vector<int> open_descriptors() = 0;
  // Opens `path` to read it, following links, without waiting (a FIFO without a
  // writer does not hold the call): the descriptor.
  virtual Result<int> open_for_reading(const std::string& path) = 0;
  // Reads at most `size` bytes at `offset`, wherever the descriptor stands: bytes
  // (0 past the end).
  virtual Result<std::size_t> read_at(int fd, void* data, std::size_t size, long long offset) = 0;
  // The permission bits the process's new files are made without (the umask).
  virtual unsigned creation_mask() = 0;
  // This process's number, and its user's (the one the system checks access for).
  virtual long process_id() = 0;
  virtual unsigned user_id() = 0;
  // Whether no process here has the number `pid`.
  virtual bool process_gone(long pid) = 0;

  // The program's own file, its links resolved; fails, with the system's reason,
  // when the system does not say.
  virtual Result<std::string> program_file() = 0;

  // Shared objects. Loads the one at `path`, every symbol it needs bound now and
  // its own kept to itself: a handle (never nullptr), or a failure with the
  // loader's reason in one line.
  virtual Result<void*> load_library(const std::string& path) = 0;
  // The address of the symbol `name` in the library `handle`; nullptr when it has
  // none.
  virtual void* library_symbol(void* handle, const char* name) = 0;
  // Unloads a library none of whose code or objects is in use any more.
  virtual void unload_library(void* handle) = 0;

  // Standard error, for what a library writes there itself. Sends what the process
  // writes to standard error from now on to a file of its own, until
  // end_error_capture: a handle, or a failure (standard error is left as it was).
  virtual Result<int> capture_standard_error() = 0;
  // At most `at_most` bytes of what was written to standard error since the
  // capture `handle` began.
  virtual std::string captured_error(int handle, std::size_t at_most) = 0;
  // Gives standard error back to what it was before the capture `handle`, and
  // forgets what it caught.
  virtual void end_error_capture(int handle) = 0;

  // The environment. The value of the variable `name`; none when it is not set. A
  // variable set to the empty string is returned as such: whether empty counts as
  // set is the caller's to say (see environment_set).
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // The character set of the locale that LC_ALL, LC_CTYPE and LANG name, as
  // nl_langinfo calls it ("UTF-8"), read without making that locale the program's
  // own; ASCII's, "ANSI_X3.4-1968", when the named locale does not exist.
  virtual std::string locale_codeset() = 0;
};

// Whether the environment variable `name` is set to something: unset and empty
// are alike.
bool environment_set(const std::string& name);

// Whether the environment names a graphical display a window can open on:
// DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER set to something.
bool graphical_display_named();

// The host the program runs on: the POSIX one unless a test has put another in
// its place.
Host& host();

// Puts `replacement` in the place of the program's host while it lives.
class HostOverride {
 public:
  explicit HostOverride(Host& replacement);
  HostOverride(const HostOverride&) = delete;
  HostOverride& operator=(const HostOverride&) = delete;
  ~HostOverride();

 private:
  Host* before_;
};

// Notes that `signal` came; safe in a signal handler (the host's handlers call it).
void note_terminal_signal(TerminalSignal signal) noexcept;
// Whether `signal` came since the last call, clearing the note.
bool take_terminal_signal(TerminalSignal signal) noexcept;
// Forgets every note (a new hold of a terminal).
void clear_terminal_signals() noexcept;

}  // namespace zeda
