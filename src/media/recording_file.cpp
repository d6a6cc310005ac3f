#include "media/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"

namespace zeda {

namespace {

// Room left in a file name of at most 255 bytes for the dot, the process number,
// the counter and ".part" the new file adds to the target's name.
constexpr std::size_t kLongestKeptName = 200;

int close_error(int fd) { return -host().close(fd); }

}  // namespace

bool RecordingFile::open(const std::string& target, std::string& why) {
  abandon();
  if (target.empty()) {
    why = std::strerror(ENOENT);
    return false;
  }
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (!exists && errno != ENOENT) {
    why = std::strerror(errno);
    return false;
  }
  if (exists &&
      (S_ISFIFO(existing.st_mode) || S_ISCHR(existing.st_mode) || S_ISBLK(existing.st_mode))) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
      why = std::strerror(errno);
      return false;
    }
    fd_ = fd;
    in_place_ = true;
    target_ = target;
    written_path_ = target;
    return true;
  }
  if (exists && S_ISDIR(existing.st_mode)) {
    why = std::strerror(EISDIR);
    return false;
  }
  // A file the user may not write stays as it is, as it would if opened for writing.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    why = std::strerror(errno);
    return false;
  }

  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty()) {
    why = std::strerror(EISDIR);
    return false;
  }
  std::string stem = folder;
  stem.append(".").append(name, 0, kLongestKeptName).append(".");
  stem.append(std::to_string(::getpid()));
  for (int attempt = 0;; ++attempt) {
    std::string path = stem;
    if (attempt > 0) path.append("-").append(std::to_string(attempt));
    path.append(".part");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      in_place_ = false;
      target_ = target;
      written_path_ = std::move(path);
      return true;
    }
    if (errno != EEXIST || attempt == 100) {
      why = std::strerror(errno);
      return false;
    }
  }
}

int RecordingFile::commit() {
  if (fd_ < 0) return EBADF;
  const int fd = fd_;
  fd_ = -1;
  if (in_place_) return close_error(fd);
  // The data reaches the disk before the name does, so that a crash after the rename
  // cannot leave an empty file where the older one was.
  Host& system = host();
  int error = -system.sync(fd);
  const int closed = close_error(fd);
  if (error == 0) error = closed;
  if (error == 0) error = -system.rename(written_path_, target_);
  if (error != 0) system.remove(written_path_);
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
