#include "media/recording_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/program_end.h"
#include "pc/printable.h"

namespace zeda {

namespace {

// Room left in a file name of at most 255 bytes for the dot, the process number,
// the counter and ".part" the new file adds to the target's name.
constexpr std::size_t kLongestKeptName = 200;
// As many links as the system follows in one name.
constexpr int kMostLinks = 40;

int close_error(int fd) { return -host().close(fd); }

// The folder part of `path`, with its slash ("" for the current folder), and the name.
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1);
}

// A folder as a line shows it: without its last slash.
std::string folder_text(const std::string& folder) {
  std::string text = folder.empty() ? "." : folder;
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return printable(text);
}

// Whether `target` is the file standard output is on, which carries the program's
// own text. A device that is not a terminal (the null device) takes both unharmed.
bool is_standard_output(const struct stat& target) {
  struct stat out {};
  if (::fstat(STDOUT_FILENO, &out) != 0) return false;
  if (out.st_dev != target.st_dev || out.st_ino != target.st_ino) return false;
  return !S_ISCHR(target.st_mode) || ::isatty(STDOUT_FILENO) == 1;
}

// The process number in `entry` when it is a new file a recording of `name` made
// (".NAME.PID.part" or ".NAME.PID-N.part"), else 0.
pid_t part_owner(const std::string& entry, const std::string& name) {
  std::string start(1, '.');
  start.append(name, 0, kLongestKeptName).append(1, '.');
  const std::string end = ".part";
  if (entry.size() <= start.size() + end.size() || entry.compare(0, start.size(), start) != 0 ||
      entry.compare(entry.size() - end.size(), end.size(), end) != 0) {
    return 0;
  }
  const std::string middle = entry.substr(start.size(), entry.size() - start.size() - end.size());
  const std::size_t dash = middle.find('-');
  const std::string number = middle.substr(0, dash);
  const std::string counter = dash == std::string::npos ? "0" : middle.substr(dash + 1);
  auto digits = [](const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(number) || !digits(counter)) return 0;
  return static_cast<pid_t>(std::atol(number.c_str()));
}

// Whether `fd` holds the lock of a new file, taken without waiting.
bool lock_now(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Removes the new file `path` when no process holds it locked: a recording still
// written holds its lock, also one whose process number means another process here
// (another PID namespace, another machine sharing the folder).
void remove_if_unlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat opened {
  }, named{};
  // The name still leads to the file locked, which no recording renamed meanwhile.
  if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lock_now(fd) &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
      named.st_ino == opened.st_ino) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

// Removes the new files of recordings of `name` in `folder` whose process is gone
// (killed before it could remove its own). A process that is still there, this one
// or another's, keeps its file, and so does one that holds its file locked.
void remove_stale_parts(const std::string& folder, const std::string& name) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t owner = part_owner(entry->d_name, name);
    if (owner <= 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    stale.emplace_back(folder + entry->d_name);
  }
  ::closedir(listing);
  for (const std::string& path : stale) remove_if_unlocked(path);
}

// Opens a FIFO or device for writing. A FIFO waits for its reader; a signal that
// asks for the end ends the wait, also one that came before it began.
int open_for_writing(const std::string& target, std::string& why) {
  for (;;) {
    if (end_requested()) {
      why = "no reader opened it before the end was asked for";
      return -1;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    why = std::strerror(errno);
    return -1;
  }
}

// The mode of a new file while it is written, for an older file of mode `older`:
// no one but the owner may read it yet, and the owner may read it back.
mode_t private_mode(mode_t older) { return (older & S_IRWXU) | S_IRUSR | S_IWUSR; }

// Whether `target` is one of several names of its file, which the rename would
// part from the others: they would keep the older data.
bool has_other_names(const struct stat& target) {
  return S_ISREG(target.st_mode) && target.st_nlink > 1;
}

// The reason a target that exists (its status in `existing`) cannot be a
// recording, or "" when it can.
std::string unusable_reason(const struct stat& existing) {
  if (is_standard_output(existing)) {
    return "it is standard output, which carries the program's own text";
  }
  if (S_ISDIR(existing.st_mode)) return std::strerror(EISDIR);
  if (has_other_names(existing)) return "it has other names (hard links); record to another name";
  return {};
}

bool written_in_place(const struct stat& existing) {
  return S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode);
}

// The new file's name for `attempt` 0, 1, ... beside `target`.
std::string part_name(const std::string& target, int attempt) {
  std::string path = folder_of(target);
  path.append(".").append(name_of(target), 0, kLongestKeptName).append(".");
  path.append(std::to_string(::getpid()));
  if (attempt > 0) path.append("-").append(std::to_string(attempt));
  return path.append(".part");
}

// Closes `fd`, whose file is locked, with the lock kept in `lock` until that is
// closed in turn, so that the file is never unlocked before it has its name.
int close_keeping_lock(int fd, int& lock) {
  lock = ::dup(fd);
  return close_error(fd);
}

// Whether the link `path` (its own status in `link`) may be followed, by the rule
// the system keeps for opening files (fs.protected_symlinks): in a folder everyone
// may write to and only owners may delete from (/tmp), a link is followed only when
// it is this user's or the folder owner's, so that nobody can lead the recording
// onto another user's file.
bool may_follow(const std::string& path, const struct stat& link) {
  struct stat folder {};
  const std::string name = folder_of(path);
  if (::stat(name.empty() ? "." : name.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Renames `from` to `to` unless `to` is taken: 0, EEXIST, or the system's reason.
int rename_if_free(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the exclusive rename: a new link fails on a taken name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string follow_links(const std::string& path, int& error) {
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
      // A name not taken yet is where the recording goes; a missing folder is
      // reported when the file is made.
      if (errno == ENOENT) return current;
      error = errno;
      return {};
    }
    if (!S_ISLNK(status.st_mode)) return current;
    if (!may_follow(current, status)) {
      error = EACCES;
      return {};
    }
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t length = ::readlink(current.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) >= text.size()) {
      error = length < 0 ? errno : ENAMETOOLONG;
      return {};
    }
    const std::string link(text.data(), static_cast<std::size_t>(length));
    if (link.empty()) {
      error = ENOENT;
      return {};
    }
    current = link.front() == '/' ? link : folder_of(current) + link;
  }
  error = ELOOP;
  return {};
}

std::string incomplete_name(const std::string& target, int attempt) {
  const std::string folder = folder_of(target);
  const std::string name = name_of(target);
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  std::string kept = folder;
  kept.append(name, 0, has_extension ? dot : name.size()).append("-incomplete");
  if (attempt >= 2) kept.append(1, '-').append(std::to_string(attempt));
  if (has_extension) kept += name.substr(dot);
  return kept;
}

bool RecordingFile::open(const std::string& given, std::string& why) {
  abandon();
  if (given.empty()) {
    why = std::strerror(ENOENT);
    return false;
  }
  struct stat existing {};
  const bool exists = ::stat(given.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  if (exists) {
    why = unusable_reason(existing);
    if (!why.empty()) return false;
    // Opened by the name given: a link into /proc names no path that could be opened.
    if (written_in_place(existing)) return open_in_place(given, why);
  }
  int error = 0;
  const std::string target = follow_links(given, error);
  if (target.empty()) {
    why = std::strerror(error);
    return false;
  }
  return open_beside(target, exists ? &existing : nullptr, why);
}

bool RecordingFile::open_in_place(const std::string& target, std::string& why) {
  const int fd = open_for_writing(target, why);
  if (fd < 0) return false;
  fd_ = fd;
  in_place_ = true;
  replaces_ = false;
  target_ = target;
  written_path_ = target;
  return true;
}

bool RecordingFile::open_beside(const std::string& target, const struct stat* existing,
                                std::string& why) {
  // A file the user may not write stays as it is, as it would if opened for writing.
  if (existing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    why = std::strerror(errno);
    return false;
  }
  const std::string folder = folder_of(target);
  const std::string name = name_of(target);
  if (name.empty()) {
    why = std::strerror(EISDIR);
    return false;
  }
  remove_stale_parts(folder, name);
  const mode_t mode = existing ? private_mode(existing->st_mode) : 0666;
  for (int attempt = 0;; ++attempt) {
    std::string path = part_name(target, attempt);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      // Locked before a word is written; made before the lock, it is this process's.
      lock_now(fd);
      // The umask may take the owner's bits too.
      if (existing) ::fchmod(fd, mode);
      fd_ = fd;
      in_place_ = false;
      replaces_ = existing != nullptr;
      older_mode_ = existing ? existing->st_mode & 07777 : 0;
      older_uid_ = existing ? existing->st_uid : 0;
      older_gid_ = existing ? existing->st_gid : 0;
      target_ = target;
      written_path_ = std::move(path);
      return true;
    }
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      why =
          "its folder " + folder_text(folder) + " takes no new file (" + std::strerror(errno) + ")";
      return false;
    }
    if (errno != EEXIST || attempt == 100) {
      why = std::strerror(errno);
      return false;
    }
  }
}

void RecordingFile::take_older_attributes(int fd) const {
  if (!replaces_) return;
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  const auto uid = static_cast<uid_t>(older_uid_);
  const auto gid = static_cast<gid_t>(older_gid_);
  if (now.st_uid != uid || now.st_gid != gid) {
    if (::fchown(fd, uid, gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), gid);
    }
  }
  // After the owner, which clears some bits; only the permissions are taken.
  ::fchmod(fd, static_cast<mode_t>(older_mode_ & 0777));
}

int RecordingFile::commit() {
  if (fd_ < 0) return EBADF;
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    return close_error(fd);
  }
  // The data reaches the disk before the name does, so that a crash after the rename
  // cannot leave an empty file where the older one was.
  Host& system = host();
  const int fd = fd_;
  fd_ = -1;
  int error = -system.sync(fd);
  take_older_attributes(fd);
  int lock = -1;
  const int closed = close_keeping_lock(fd, lock);
  if (error == 0) error = closed;
  if (error == 0) error = -system.rename(written_path_, target_);
  if (error != 0) system.remove(written_path_);
  if (lock >= 0) ::close(lock);
  written_path_.clear();
  return error;
}

int RecordingFile::keep(std::string& kept_as) {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  fd_ = -1;
  if (in_place_) {
    kept_as = target_;
    return close_error(fd);
  }
  // What reached the file is kept even where the disk cannot confirm it all.
  ::fsync(fd);
  take_older_attributes(fd);
  int lock = -1;
  int error = close_keeping_lock(fd, lock);
  for (int attempt = 0; error == 0 && attempt <= 100; ++attempt) {
    const std::string name = attempt == 0 ? target_ : incomplete_name(target_, attempt);
    const int renamed = rename_if_free(written_path_, name);
    if (renamed == 0) {
      if (lock >= 0) ::close(lock);
      kept_as = name;
      written_path_.clear();
      return 0;
    }
    if (renamed != EEXIST) error = renamed;
  }
  if (error == 0) error = EEXIST;
  ::unlink(written_path_.c_str());
  if (lock >= 0) ::close(lock);
  written_path_.clear();
  return error;
}

void RecordingFile::abandon() {
  if (fd_ < 0) return;
  host().close(fd_);
  fd_ = -1;
  if (!in_place_) host().remove(written_path_);
  written_path_.clear();
}

}  // namespace zeda
