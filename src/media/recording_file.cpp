// SPDX-License-Identifier: MIT
#include "media/recording_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/program_end.h"
#include "text/printable.h"

namespace zeda {

namespace {

// Room left in a file name of at most 255 bytes for the dot, the process number,
// the counter and ".part" the new file adds to the target's name.
constexpr std::size_t kLongestKeptName = 200;
// As many links as the system follows in one name.
constexpr int kMostLinks = 40;
// The descriptor of standard output.
constexpr int kStandardOutput = 1;

using Kind = FileStatus::Kind;

int close_error(int fd) { return error_code(host().close(fd)); }

// A success for the error number 0, else that error in the system's words.
Result<void> as_result(int error) {
  if (error != 0) return Error::system(error);
  return {};
}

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

// The standard streams, and what they carry.
constexpr int kStandardInput = 0;
constexpr int kStandardError = 2;

// The program's own descriptor that has `target` open, or -1: the standard streams
// first, as a name such as /dev/stdout means them, then the others it was given or
// opened. A recording there would replace (or mix itself into) what the descriptor
// reads or writes. A device that is not a terminal (the null device) takes both
// unharmed.
int own_descriptor_of(const FileStatus& target) {
  Host& system = host();
  std::vector<int> open = system.open_descriptors();
  const auto first = [](int fd) {
    return fd == kStandardOutput ? 0 : fd == kStandardError ? 1 : 2;
  };
  std::stable_sort(open.begin(), open.end(), [&](int a, int b) { return first(a) < first(b); });
  for (const int fd : open) {
    const Result<FileStatus> status = system.descriptor_status(fd);
    if (!status) continue;
    if (status->device != target.device || status->inode != target.inode) continue;
    if (target.kind != Kind::kCharacterDevice || system.is_terminal(fd)) return fd;
  }
  return -1;
}

// Why a recording may not go to the file the program's descriptor `fd` has open.
std::string own_descriptor_reason(int fd) {
  switch (fd) {
    case kStandardInput:
      return "it is standard input, which the program reads";
    case kStandardOutput:
      return "it is standard output, which carries the program's own text";
    case kStandardError:
      return "it is standard error, which carries the program's messages";
    default:
      return "it is the file the program has open as descriptor " + std::to_string(fd) +
             ", which would lose what it holds; record to another name";
  }
}

// The process number in `entry` when it is a new file a recording of `name` made
// (".NAME.PID.part" or ".NAME.PID-N.part"), else 0.
long part_owner(const std::string& entry, const std::string& name) {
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
  return std::atol(number.c_str());
}

// Removes the new file `path` when no process holds it locked: a recording still
// written holds its lock, also one whose process number means another process here
// (another PID namespace, another machine sharing the folder).
void remove_if_unlocked(const std::string& path) {
  Host& system = host();
  const Result<int> inspected = system.open_to_inspect(path);
  if (!inspected) return;
  const int fd = *inspected;
  // The name still leads to the file locked, which no recording renamed meanwhile.
  if (const Result<FileStatus> opened = system.descriptor_status(fd);
      opened && opened->kind == Kind::kRegular && system.lock_now(fd)) {
    const Result<FileStatus> named = system.file_status(path, false);
    if (named && named->device == opened->device && named->inode == opened->inode) {
      (void)system.remove(path);
    }
  }
  (void)system.close(fd);
}

// Removes the new files of recordings of `name` in `folder` whose process is gone
// (killed before it could remove its own). A process that is still there, this one
// or another's, keeps its file, and so does one that holds its file locked.
void remove_stale_parts(const std::string& folder, const std::string& name) {
  Host& system = host();
  const std::vector<std::string> names =
      system.folder_names(folder).value_or(std::vector<std::string>());
  for (const std::string& entry : names) {
    const long owner = part_owner(entry, name);
    if (owner <= 0 || owner == system.process_id() || !system.process_gone(owner)) continue;
    remove_if_unlocked(folder + entry);
  }
}

// Opens a FIFO or device for writing. A FIFO waits for its reader; a signal that
// asks for the end ends the wait, also one that came before it began.
Result<int> open_for_writing(const std::string& target) {
  for (;;) {
    if (end_requested()) return Error{EINTR, "no reader opened it before the end was asked for"};
    const Result<int> fd = host().open_for_writing(target);
    if (fd) return fd;
    if (fd.error().code != EINTR) return Error::system(fd.error().code);
  }
}

// The mode of a new file while it is written, for an older file of mode `older`:
// no one but the owner may read it yet, and the owner may read it back.
unsigned private_mode(unsigned older) { return (older & 0700) | 0600; }

// Whether `target` is one of several names of its file, which the rename would
// part from the others: they would keep the older data.
bool has_other_names(const FileStatus& target) {
  return target.kind == Kind::kRegular && target.links > 1;
}

// Whether a target that exists (its status in `existing`) can be a recording, and
// why not.
Result<void> usable(const FileStatus& existing) {
  if (const int fd = own_descriptor_of(existing); fd >= 0) {
    return Error{0, own_descriptor_reason(fd)};
  }
  if (existing.kind == Kind::kDirectory) return Error::system(EISDIR);
  if (has_other_names(existing)) {
    return Error{0, "it has other names (hard links); record to another name"};
  }
  return {};
}

bool written_in_place(const FileStatus& existing) {
  return existing.kind == Kind::kFifo || existing.kind == Kind::kCharacterDevice ||
         existing.kind == Kind::kBlockDevice;
}

// The new file's name for `attempt` 0, 1, ... beside `target`.
std::string part_name(const std::string& target, int attempt) {
  std::string path = folder_of(target);
  path.append(".").append(name_of(target), 0, kLongestKeptName).append(".");
  path.append(std::to_string(host().process_id()));
  if (attempt > 0) path.append("-").append(std::to_string(attempt));
  return path.append(".part");
}

// Closes `fd`, whose file is locked, with the lock kept in `lock` until that is
// closed in turn, so that the file is never unlocked before it has its name.
int close_keeping_lock(int fd, int& lock) {
  lock = host().duplicate(fd).value_or(-1);
  return close_error(fd);
}

// Whether the link `path` (its own status in `link`) may be followed, by the rule
// the system keeps for opening files (fs.protected_symlinks): in a folder everyone
// may write to and only owners may delete from (/tmp), a link is followed only when
// it is this user's or the folder owner's, so that nobody can lead the recording
// onto another user's file.
bool may_follow(const std::string& path, const FileStatus& link) {
  const std::string name = folder_of(path);
  const Result<FileStatus> folder = host().file_status(name.empty() ? "." : name, true);
  if (!folder) return false;
  // Sticky, and writable by others.
  const bool shared = (folder->mode & 01000) != 0 && (folder->mode & 0002) != 0;
  return !shared || link.owner == host().user_id() || link.owner == folder->owner;
}

}  // namespace

Result<std::string> follow_links(const std::string& path) {
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    const Result<FileStatus> status = host().file_status(current, false);
    if (!status) {
      // A name not taken yet is where the recording goes; a missing folder is
      // reported when the file is made.
      if (status.error().code == ENOENT) return current;
      return Error::system(status.error().code);
    }
    if (status->kind != Kind::kLink) return current;
    if (!may_follow(current, *status)) return Error::system(EACCES);
    const Result<std::string> read = host().read_link(current);
    if (!read) return read.error();
    const std::string& link = *read;
    if (link.empty()) return Error::system(ENOENT);
    current = link.front() == '/' ? link : folder_of(current) + link;
  }
  return Error::system(ELOOP);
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

Result<void> RecordingFile::open(const std::string& given) {
  abandon();
  if (given.empty()) return Error::system(ENOENT);
  const Result<FileStatus> status = host().file_status(given, true);
  const bool exists = status.has_value();
  if (!exists && status.error().code != ENOENT) return Error::system(status.error().code);
  const FileStatus existing = status.value_or(FileStatus{});
  if (exists) {
    if (Result<void> fit = usable(existing); !fit) return fit;
    // Opened by the name given: a link into /proc names no path that could be opened.
    if (written_in_place(existing)) return open_in_place(given);
  }
  Result<std::string> target = follow_links(given);
  if (!target) return std::move(target).error();
  return open_beside(*target, exists ? &existing : nullptr);
}

Result<void> RecordingFile::open_in_place(const std::string& target) {
  const Result<int> fd = open_for_writing(target);
  if (!fd) return fd.error();
  fd_ = *fd;
  in_place_ = true;
  replaces_ = false;
  target_ = target;
  written_path_ = target;
  return {};
}

Result<void> RecordingFile::open_beside(const std::string& target, const FileStatus* existing) {
  Host& system = host();
  // A file the user may not write stays as it is, as it would if opened for writing.
  if (const int writable = existing ? error_code(system.may_write(target)) : 0; writable != 0) {
    return Error::system(writable);
  }
  const std::string folder = folder_of(target);
  const std::string name = name_of(target);
  if (name.empty()) return Error::system(EISDIR);
  remove_stale_parts(folder, name);
  // The usual mode of a new file, which it takes with its name where no older file
  // gives one; until then only the owner may read it.
  const unsigned usual_mode = 0666 & ~system.creation_mask();
  const unsigned mode = private_mode(existing ? existing->mode : 0);
  for (int attempt = 0;; ++attempt) {
    std::string path = part_name(target, attempt);
    const Result<int> created = system.create_new_file_with_mode(path, mode);
    if (created) {
      const int fd = *created;
      // Locked before a word is written; made before the lock, it is this process's.
      (void)system.lock_now(fd);
      // The umask may take the owner's bits too.
      (void)system.set_mode(fd, mode);
      fd_ = fd;
      in_place_ = false;
      replaces_ = existing != nullptr;
      final_mode_ = existing ? existing->mode & 0777 : usual_mode;
      older_uid_ = existing ? existing->owner : 0;
      older_gid_ = existing ? existing->group : 0;
      target_ = target;
      written_path_ = std::move(path);
      return {};
    }
    const int error = created.error().code;
    if (error == EACCES || error == EPERM || error == EROFS) {
      return Error{error, "its folder " + folder_text(folder) + " takes no new file (" +
                              std::strerror(error) + ")"};
    }
    if (error != EEXIST || attempt == 100) return Error::system(error);
  }
}

void RecordingFile::take_final_attributes(int fd) const {
  Host& system = host();
  if (!replaces_) {
    (void)system.set_mode(fd, final_mode_);
    return;
  }
  const Result<FileStatus> status = system.descriptor_status(fd);
  if (!status) return;
  const FileStatus& now = *status;
  if (now.owner != older_uid_ || now.group != older_gid_) {
    // Where the owner cannot be given, the group may still be.
    if (!system.set_owner(fd, older_uid_, older_gid_)) {
      (void)system.set_owner(fd, now.owner, older_gid_);
    }
  }
  // After the owner, which clears some bits; only the permissions are taken.
  (void)system.set_mode(fd, final_mode_);
}

Result<void> RecordingFile::commit() {
  if (fd_ < 0) return Error::system(EBADF);
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    return as_result(close_error(fd));
  }
  // The data reaches the disk before the name does, so that a crash after the rename
  // cannot leave an empty file where the older one was.
  Host& system = host();
  const int fd = fd_;
  fd_ = -1;
  int error = error_code(system.sync(fd));
  take_final_attributes(fd);
  int lock = -1;
  const int closed = close_keeping_lock(fd, lock);
  if (error == 0) error = closed;
  if (error == 0) error = error_code(system.rename(written_path_, target_));
  if (error != 0) (void)system.remove(written_path_);
  if (lock >= 0) (void)system.close(lock);
  written_path_.clear();
  return as_result(error);
}

Result<std::string> RecordingFile::keep() {
  if (fd_ < 0) return Error::system(EBADF);
  const int fd = fd_;
  fd_ = -1;
  if (in_place_) {
    if (const int error = close_error(fd); error != 0) return Error::system(error);
    return target_;
  }
  // What reached the file is kept even where the disk cannot confirm it all.
  Host& system = host();
  (void)system.sync(fd);
  take_final_attributes(fd);
  int lock = -1;
  int error = close_keeping_lock(fd, lock);
  for (int attempt = 0; error == 0 && attempt <= 100; ++attempt) {
    const std::string name = attempt == 0 ? target_ : incomplete_name(target_, attempt);
    const int renamed = error_code(system.rename_if_free(written_path_, name));
    if (renamed == 0) {
      if (lock >= 0) (void)system.close(lock);
      written_path_.clear();
      return name;
    }
    if (renamed != EEXIST) error = renamed;
  }
  if (error == 0) error = EEXIST;
  (void)system.remove(written_path_);
  if (lock >= 0) (void)system.close(lock);
  written_path_.clear();
  return Error::system(error);
}

void RecordingFile::abandon() {
  if (fd_ < 0) return;
  (void)host().close(fd_);
  fd_ = -1;
  if (!in_place_) (void)host().remove(written_path_);
  written_path_.clear();
}

}  // namespace zeda
