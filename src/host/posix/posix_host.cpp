// SPDX-License-Identifier: MIT
// The host on POSIX systems: the one file of the program's lower floors that calls
// the operating system.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <locale.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/signals_blocked.h"
#include "host/text_out.h"

namespace zeda {

namespace {

// Carries out the Host calls with system calls, handing most failures back as the negated errno,
// read before another call can change it. Terminal settings and signal masks cross the interface
// as plain bytes, copied into and out of termios and sigset_t. Sleeps and descriptor waits share
// wait_on, which a signal cuts short; the terminal signal handlers just leave a note for
// take_terminal_signal. The single object behind system_host keeps no state but the signal actions
// that catch_terminal_signals replaced.
static_assert(sizeof(termios) <= sizeof(TerminalSettings::state));
// The memcpy calls below copy the whole system type, so a platform whose type outgrows its byte
// array must fail to build rather than write past the end.
static_assert(sizeof(sigset_t) <= sizeof(SignalMask::state));
static_assert(alignof(sigset_t) <= alignof(std::max_align_t));
static_assert(alignof(termios) <= alignof(std::max_align_t));

FileStatus status_of(const struct stat& about) {
  FileStatus found;
  using Kind = FileStatus::Kind;
  // A socket matches none of these tests and becomes kOther. stat follows links, so kLink needs a
  // status taken with lstat.
  found.kind = S_ISREG(about.st_mode)    ? Kind::kRegular
               : S_ISDIR(about.st_mode)  ? Kind::kDirectory
               : S_ISFIFO(about.st_mode) ? Kind::kFifo
               : S_ISCHR(about.st_mode)  ? Kind::kCharacterDevice
               : S_ISBLK(about.st_mode)  ? Kind::kBlockDevice
               : S_ISLNK(about.st_mode)  ? Kind::kLink
                                         : Kind::kOther;
  // Drops the file type bits: a regular file's 0100644 becomes 0644, while a set-user 04755 is
  // kept whole.
  found.mode = static_cast<unsigned>(about.st_mode & 07777);
  found.owner = static_cast<unsigned>(about.st_uid);
  found.group = static_cast<unsigned>(about.st_gid);
  found.links = static_cast<unsigned long long>(about.st_nlink);
  found.device = static_cast<unsigned long long>(about.st_dev);
  found.inode = static_cast<unsigned long long>(about.st_ino);
  found.size = static_cast<long long>(about.st_size);
  return found;
}

// The bytes must come from read_terminal_settings. They are copied, not cast, because the array is
// not a termios object.
termios settings_of(const TerminalSettings& found) {
  termios modes{};
  std::memcpy(&modes, found.state.data(), sizeof modes);
  return modes;
}

// Waits on `fds` (none: only waits) for at most `span_ns`; a signal ends the wait.
int wait_on(pollfd* fds, nfds_t count, std::int64_t span_ns) {
#ifdef __EMSCRIPTEN__
  // The browser's system has poll only, in milliseconds: rounded up, never short.
  const std::int64_t ms = (std::max<std::int64_t>(span_ns, 0) + 999'999) / 1'000'000;
  // A span of 1 ns waits 1 ms and 1,500,000 ns waits 2 ms. Spans beyond INT_MAX milliseconds are
  // cut to that, so such a wait can end early.
  return ::poll(fds, count, static_cast<int>(std::min<std::int64_t>(ms, INT_MAX)));
#else
  // ppoll refuses a negative time with EINVAL; zero makes an overdue wait a single look.
  if (span_ns < 0) span_ns = 0;
  // 1,500,000,000 ns becomes 1 s and 500,000,000 ns; the nanosecond part has to stay below one
  // second.
  const timespec wait{static_cast<time_t>(span_ns / 1'000'000'000),
                      static_cast<long>(span_ns % 1'000'000'000)};
  return ::ppoll(fds, count, &wait, nullptr);
#endif
}

// A call's result from the system's 0 or -1 and errno: the reason's words are left to
// the caller, so that a failure a caller expects (EAGAIN, EEXIST) costs no text.
Result<void> done_or_errno(int result) {
  if (result == 0) return {};
  return Error{errno};
}

// A descriptor from the system's call, or its errno as the failure.
Result<int> descriptor_or_errno(int fd) {
  if (fd < 0) return Error{errno};
  return fd;
}

// The handlers do nothing but store a flag, so they can interrupt any code and leave its errno as
// it was.
void on_winch(int) { note_terminal_signal(TerminalSignal::kResize); }
// Catching SIGTSTP replaces its default stop: the process runs on until stop_process is called.
void on_tstp(int) { note_terminal_signal(TerminalSignal::kStop); }
void on_cont(int) { note_terminal_signal(TerminalSignal::kContinue); }

// Holds SIGTTOU back while it lives: a process in the background of its terminal
// may then still set the terminal's modes and write to it, instead of being
// stopped. Giving the terminal back must get through wherever the program stands.
class TerminalOutputAllowed {
 public:
  TerminalOutputAllowed() {
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &only, &before_);
  }
  TerminalOutputAllowed(const TerminalOutputAllowed&) = delete;
  TerminalOutputAllowed& operator=(const TerminalOutputAllowed&) = delete;
  // Puts the whole earlier mask back instead of unblocking SIGTTOU, which may have been blocked
  // already.
  ~TerminalOutputAllowed() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_{};
};

class PosixHost final : public Host {
 public:
  std::int64_t monotonic_ns() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication, which would overflow where time_t has 32 bits.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  void sleep_ns(std::int64_t span_ns) override {
    if (span_ns <= 0) return;
    // A wait on nothing, not nanosleep: a signal ends the sleep, so an end request
    // is seen at once.
    wait_on(nullptr, 0, span_ns);
  }

  Result<int> wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) override {
    return ready_or_error(raw_wait_ready(fd, for_writing, timeout_ns));
  }

  Result<std::size_t> read(int fd, void* data, std::size_t size) override {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0) return Error{errno};
    return static_cast<std::size_t>(got);
  }

  Result<std::size_t> write(int fd, const void* data, std::size_t size) override {
    return count_or_error(raw_write(fd, data, size));
  }

  Result<std::size_t> write_now(int fd, const void* data, std::size_t size) override {
    return count_or_error(raw_write_now(fd, data, size));
  }

  Result<int> wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) override {
    return ready_or_error(raw_wait_either(read_fd, write_fd, timeout_ns));
  }

  // The calls above as the system makes them: a negative number is the error's.
  static int raw_wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) {
    pollfd ready{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    const int got = wait_on(fd >= 0 ? &ready : nullptr, fd >= 0 ? 1 : 0, timeout_ns);
    if (got < 0) return -errno;
    if (got > 0 && (ready.revents & POLLNVAL)) return -EBADF;
    return got > 0 ? 1 : 0;
  }

  static long raw_write(int fd, const void* data, std::size_t size) {
    const ssize_t done = ::write(fd, data, size);
    return done < 0 ? -errno : static_cast<long>(done);
  }

  static long raw_write_now(int fd, const void* data, std::size_t size) {
#ifdef __EMSCRIPTEN__
    // The page's writes go to its console, which never makes them wait.
    return raw_write(fd, data, size);
#else
    // A terminal's file is shared with the shell and every other process on it, so
    // its flags are left as they are wherever the write can do without changing them:
    // a process killed between setting O_NONBLOCK and putting it back would leave it
    // non-blocking for all of them.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    if ((flags & O_ACCMODE) == O_RDONLY) return -EBADF;  // as the write would say
    struct stat about {};
    if ((flags & O_NONBLOCK) != 0 || ::fstat(fd, &about) != 0 ||
        !(S_ISCHR(about.st_mode) || S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode))) {
      // Non-blocking already, or a file a write never waits on.
      return raw_write(fd, data, size);
    }
    if (S_ISSOCK(about.st_mode)) {
      const ssize_t done = ::send(fd, data, size, MSG_DONTWAIT);
      return done < 0 ? -errno : static_cast<long>(done);
    }
    // The same pipe or terminal opened again, as a file of this write's own that
    // does not block. Not the leading side of a pseudo-terminal, nor a device that
    // is no terminal: opened again, they may be a new one.
    int pty_number = 0;
    const bool terminal = ::isatty(fd) == 1 && ::ioctl(fd, TIOCGPTN, &pty_number) != 0;
    if (S_ISFIFO(about.st_mode) || terminal) {
      char path[32];
      std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
      const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (own >= 0) {
        const ssize_t done = ::write(own, data, size);
        const int error = errno;
        ::close(own);
        return done < 0 ? -error : static_cast<long>(done);
      }
    }
    if (S_ISFIFO(about.st_mode)) {
      // A pipe with room takes a write of PIPE_BUF bytes whole, without waiting.
      pollfd room{fd, POLLOUT, 0};
      const int ready = ::poll(&room, 1, 0);
      if (ready < 0) return -errno;
      if (ready == 0) return -EAGAIN;
      if ((room.revents & POLLNVAL) != 0) return -EBADF;
      return raw_write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
    }
    // A terminal that cannot be opened again (another user's, after su; one in
    // exclusive use), or another device: a terminal's room may be a single byte,
    // so only a write that does not block is sure not to wait. Its flags are changed
    // for this one write, with every signal held off meanwhile, so that only a kill
    // can come between and leave them changed.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    long done = -EAGAIN;
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
      done = raw_write(fd, data, size);
      ::fcntl(fd, F_SETFL, flags);
    } else {
      done = -errno;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return done;
#endif
  }

  static int raw_wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) {
    pollfd ready[2];
    nfds_t count = 0;
    int read_at = -1;
    int write_at = -1;
    if (read_fd >= 0) {
      read_at = static_cast<int>(count);
      ready[count++] = pollfd{read_fd, POLLIN, 0};
    }
    if (write_fd >= 0) {
      write_at = static_cast<int>(count);
      ready[count++] = pollfd{write_fd, POLLOUT, 0};
    }
    const int got = wait_on(count > 0 ? ready : nullptr, count, timeout_ns);
    if (got < 0) return -errno;
    int found = 0;
    for (nfds_t i = 0; i < count; ++i) {
      if (ready[i].revents & POLLNVAL) return -EBADF;
    }
    // A hang-up or an error counts too: the read or write that follows tells it.
    if (read_at >= 0 && ready[read_at].revents != 0) found |= kReadable;
    if (write_at >= 0 && ready[write_at].revents != 0) found |= kWritable;
    return found;
  }

  bool fills_up(int fd) override {
    struct stat about {};
    return ::fstat(fd, &about) == 0 && (S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode));
  }

  std::size_t atomic_write_size() override { return PIPE_BUF; }

  bool is_terminal(int fd) override { return ::isatty(fd) == 1; }

  bool is_character_device(int fd) override {
    struct stat about {};
    return ::fstat(fd, &about) == 0 && S_ISCHR(about.st_mode);
  }

  void hold_standard_streams() override {
    // Upwards, because open takes the lowest free number: with 0 and 2 closed, starting at 2 would
    // fill 0 instead.
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
      // open() takes the lowest free descriptor, which is this one.
      const int held = ::open("/dev/null", O_RDWR);
      // Another number comes back when a lower descriptor is still closed, as after a failed open;
      // it is not kept.
      if (held >= 0 && held != fd) ::close(held);
    }
  }

  bool read_terminal_settings(int fd, TerminalSettings& found) override {
    termios modes{};
    if (::tcgetattr(fd, &modes) != 0) return false;
    found = TerminalSettings{};
    std::memcpy(found.state.data(), &modes, sizeof modes);
    const cc_t quit = modes.c_cc[VQUIT];
    found.quit_character = quit != _POSIX_VDISABLE ? quit : -1;
    return true;
  }

  void set_terminal_modes(int fd, const TerminalSettings& found,
                          TerminalModeRequest request) override {
    // Built from the settings found, not the current ones, so a call without raw_keys after one
    // with it brings the key signals back.
    termios modes = settings_of(found);
    modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
    if (request.raw_keys) {
      modes.c_lflag &= static_cast<tcflag_t>(~(ISIG | IEXTEN));
      // Without ICRNL, Enter reads as 13 rather than 10; without IXON, Ctrl+S and Ctrl+Q arrive as
      // keys. Output flags are untouched, so line ends are still translated as before.
      modes.c_iflag &= static_cast<tcflag_t>(
          ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
    }
    // A read waits for one byte and has no timer. Both must be set, as some systems keep the
    // end-of-file and end-of-line characters in these slots while line editing is on.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &modes);
  }

  bool restore_terminal(int fd, const TerminalSettings& found, int out_fd,
                        std::string_view leaving) override {
    const termios modes = settings_of(found);
    const TerminalOutputAllowed allowed;
    // Never held by a terminal that stopped reading: a bounded attempt.
    if (!leaving.empty()) (void)write_patiently(out_fd, leaving, kClosingPatienceNs);
    int result = 0;
    while ((result = ::tcsetattr(fd, TCSANOW, &modes)) != 0 && errno == EINTR) {
    }
    return result == 0;
  }

  void discard_terminal_input(int fd) override { ::tcflush(fd, TCIFLUSH); }

  TerminalCells terminal_size(int fd) override {
    winsize cells{};
    if (::ioctl(fd, TIOCGWINSZ, &cells) != 0) return {};
    return {cells.ws_col, cells.ws_row, cells.ws_xpixel, cells.ws_ypixel};
  }

  // The calls must alternate: a second `on` in a row would save these handlers as the old actions,
  // and `off` would then leave them in place. The actions belong to the whole process, not to one
  // thread.
  void catch_terminal_signals(bool on) override {
    if (on) {
      install(SIGWINCH, on_winch, &old_winch_);
      install(SIGTSTP, on_tstp, &old_tstp_);
      install(SIGCONT, on_cont, &old_cont_);
    } else {
      sigaction(SIGWINCH, &old_winch_, nullptr);
      sigaction(SIGTSTP, &old_tstp_, nullptr);
      sigaction(SIGCONT, &old_cont_, nullptr);
    }
  }

  // SIGSTOP cannot be caught, so it works even while on_tstp holds SIGTSTP. It goes to this
  // process alone, not to its group.
  void stop_process() override { ::kill(::getpid(), SIGSTOP); }

  // _exit runs no atexit handlers or static destructors and flushes no stdio buffers.
  void exit_now(int status) override { ::_exit(status); }

  Result<std::thread> start_quiet_thread(std::function<void()> body) override {
    // The new thread inherits the mask it is started with.
    const SignalsBlocked blocked;
    // The thread's library says a thread refused (ulimit -u) by throwing.
    try {
      return std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return Error{error.code().value(), error.code().message()};
    }
  }

  SignalMask block_signals() override {
    sigset_t all;
    sigset_t saved;
    // The full set names SIGKILL and SIGSTOP as well, but the system never blocks those two.
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    SignalMask mask;
    std::memcpy(mask.state.data(), &saved, sizeof saved);
    return mask;
  }

  // A mask belongs to one thread, so this must run in the thread that called block_signals.
  void restore_signals(const SignalMask& saved) override {
    sigset_t mask;
    std::memcpy(&mask, saved.state.data(), sizeof mask);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  }

  Result<int> create_new_file(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return descriptor_or_errno(fd);
  }

  Result<void> close(int fd) override {
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR) return Error{errno};
    return {};
  }

  Result<void> sync(int fd) override { return done_or_errno(::fsync(fd)); }

  Result<void> rename(const std::string& from, const std::string& to) override {
    return done_or_errno(::rename(from.c_str(), to.c_str()));
  }

  Result<void> remove(const std::string& path) override {
    return done_or_errno(::unlink(path.c_str()));
  }

  Result<long long> position(int fd) override {
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return Error{errno};
    return static_cast<long long>(at);
  }

  Result<long long> set_position(int fd, long long offset) override {
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
    if (at < 0) return Error{errno};
    return static_cast<long long>(at);
  }

  Result<void> truncate(int fd, long long size) override {
    return done_or_errno(::ftruncate(fd, static_cast<off_t>(size)));
  }

  Result<std::size_t> write_at(int fd, const void* data, std::size_t size,
                               long long offset) override {
    const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (done < 0) return Error{errno};
    return static_cast<std::size_t>(done);
  }

  Result<FileStatus> file_status(const std::string& path, bool follow_links) override {
    struct stat about {};
    const int result = follow_links ? ::stat(path.c_str(), &about) : ::lstat(path.c_str(), &about);
    if (result != 0) return Error{errno};
    return status_of(about);
  }

  Result<FileStatus> descriptor_status(int fd) override {
    struct stat about {};
    if (::fstat(fd, &about) != 0) return Error{errno};
    return status_of(about);
  }

  Result<std::string> read_link(const std::string& path) override {
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0) return Error::system(errno);
    if (static_cast<std::size_t>(length) >= text.size()) return Error::system(ENAMETOOLONG);
    return std::string(text.data(), static_cast<std::size_t>(length));
  }

  Result<std::vector<std::string>> folder_names(const std::string& folder) override {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing) return Error::system(errno);
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    return names;
  }

  Result<void> may_write(const std::string& path) override {
    return done_or_errno(::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS));
  }

  Result<int> open_for_writing(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return descriptor_or_errno(fd);
  }

  Result<int> create_new_file_with_mode(const std::string& path, unsigned mode) override {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    return descriptor_or_errno(fd);
  }

  Result<int> open_to_inspect(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    return descriptor_or_errno(fd);
  }

  Result<int> duplicate(int fd) override {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return descriptor_or_errno(copy);
  }

  Result<void> lock_now(int fd) override { return done_or_errno(::flock(fd, LOCK_EX | LOCK_NB)); }

  Result<void> set_mode(int fd, unsigned mode) override {
    return done_or_errno(::fchmod(fd, static_cast<mode_t>(mode)));
  }

  Result<void> set_owner(int fd, unsigned owner, unsigned group) override {
    return done_or_errno(::fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)));
  }

  Result<void> rename_if_free(const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return Error{errno};
#endif
    // A file system without the exclusive rename: a new link fails on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0) return Error{errno};
    ::unlink(from.c_str());
    return {};
  }

  std::vector<int> open_descriptors() override {
    std::vector<int> found;
    if (DIR* listing = ::opendir("/proc/self/fd")) {
      const int own = ::dirfd(listing);
      while (const dirent* entry = ::readdir(listing)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number != own && number >= 0 &&
            number <= INT_MAX) {
          found.push_back(static_cast<int>(number));
        }
      }
      ::closedir(listing);
    } else {
      // Without /proc: every number the system allows, asked one by one.
      const long most = std::min(::sysconf(_SC_OPEN_MAX), 1L << 16);
      for (int fd = 0; fd < most; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) found.push_back(fd);
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  Result<int> open_for_reading(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return descriptor_or_errno(fd);
  }

  Result<std::size_t> read_at(int fd, void* data, std::size_t size, long long offset) override {
    for (;;) {
      const ssize_t done = ::pread(fd, data, size, static_cast<off_t>(offset));
      if (done >= 0) return static_cast<std::size_t>(done);
      if (errno != EINTR) return Error{errno};
    }
  }

  unsigned creation_mask() override {
    // Read from the process's status, where the system says it (the umask cannot be
    // read without being set, which would race with other threads' new files).
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned mask = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status) != nullptr) {
        found = std::sscanf(line, "Umask: %o", &mask) == 1;
      }
      std::fclose(status);
      if (found) return mask & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<unsigned>(mask) & 0777;
  }

  long process_id() override { return static_cast<long>(::getpid()); }
  unsigned user_id() override { return static_cast<unsigned>(::geteuid()); }

  bool process_gone(long pid) override {
    // Signal 0 only checks. EPERM means the process exists under another user, so it is not gone.
    // `pid` must be positive, since 0 and negative numbers address groups.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
  }

  std::optional<std::string> environment(const std::string& name) override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::string locale_codeset() override {
    const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (named == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
    std::string codeset = ::nl_langinfo_l(CODESET, named);
    ::freelocale(named);
    return codeset;
  }

  Result<std::string> program_file() override { return read_link("/proc/self/exe"); }

#ifdef __EMSCRIPTEN__
  // The page has no shared objects to load, and no file to catch standard error in.
  Result<void*> load_library(const std::string&) override {
    return Error{ENOSYS, "this build loads no shared objects"};
  }
  void* library_symbol(void*, const char*) override { return nullptr; }
  void unload_library(void*) override {}
  Result<int> capture_standard_error() override { return Error{ENOSYS}; }
  std::string captured_error(int, std::size_t) override { return {}; }
  void end_error_capture(int) override {}
#else
  Result<void*> load_library(const std::string& path) override {
    // Loads, and their reasons, are one at a time: the reason is the loader's last.
    const std::lock_guard<std::mutex> one_at_a_time(loading_);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* text = ::dlerror();
      return Error{0, text != nullptr ? text : "unknown error"};
    }
    return handle;
  }

  void* library_symbol(void* handle, const char* name) override {
    const std::lock_guard<std::mutex> one_at_a_time(loading_);
    return ::dlsym(handle, name);
  }

  void unload_library(void* handle) override {
    const std::lock_guard<std::mutex> one_at_a_time(loading_);
    ::dlclose(handle);
  }

  Result<int> capture_standard_error() override {
    const int kept = ::memfd_create("zeda-library-output", MFD_CLOEXEC);
    if (kept < 0) return Error{errno};
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0 || ::dup2(kept, STDERR_FILENO) < 0) {
      const int error = errno;
      if (saved >= 0) ::close(saved);
      ::close(kept);
      return Error{error};
    }
    const std::lock_guard<std::mutex> held(captures_lock_);
    captures_[kept] = saved;
    return kept;
  }

  std::string captured_error(int handle, std::size_t at_most) override {
    std::string text(at_most, '\0');
    std::size_t done = 0;
    while (done < at_most) {
      const ssize_t got =
          ::pread(handle, text.data() + done, at_most - done, static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    text.resize(done);
    return text;
  }

  void end_error_capture(int handle) override {
    int saved = -1;
    {
      const std::lock_guard<std::mutex> held(captures_lock_);
      const auto found = captures_.find(handle);
      if (found == captures_.end()) return;
      saved = found->second;
      captures_.erase(found);
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(handle);
  }
#endif

 private:
  static void install(int signal_number, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked wait returns and sees the note
    sigaction(signal_number, &action, old);
  }

  struct sigaction old_winch_ {};
  struct sigaction old_tstp_ {};
  struct sigaction old_cont_ {};
  std::mutex loading_;
  // Each capture's file, and the standard error it took the place of.
  std::mutex captures_lock_;
  std::map<int, int> captures_;
};

}  // namespace

Host& system_host() {
  // Built on the first call, so host() also works during the start-up of other static objects.
  static PosixHost posix;
  return posix;
}

}  // namespace zeda
