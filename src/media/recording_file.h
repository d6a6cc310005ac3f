// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "host/result.h"

namespace zeda {

struct FileStatus;

// The file a recording is written to. A regular file (or a name not yet taken) is
// written as a new file beside it and renamed over it when complete, so that a start
// that fails, a recording that fails part-way or a crash leaves an older file as it
// was. A symbolic link is followed to the file it names, which is the one replaced:
// the link stays a link. A FIFO or a device is written in place, as it cannot be
// replaced.
class RecordingFile {
 public:
  // Opens the file that stands for `target`: a new one beside the file the target
  // names, created exclusively, which while it is written only its owner may read
  // and write (with the owner's part of the mode of a file it is to replace); when
  // it takes the name it gets the mode of the file it replaces, and where the
  // process may its owner and group, or, with no file to replace, the usual mode
  // of a new file (0666 less the umask the recording started with). The new file is locked while it
  // is open. Or the FIFO or device itself. New files that recordings of the same name left behind
  // when their process was killed are removed first: only those no process holds locked. Fails,
  // with the reason in one line, when the target cannot be written (a directory, a missing folder,
  // a file the user may not write, a file with other names, a folder that takes no new file, a file
  // the program itself has open: standard output, standard error, a descriptor it was given).
  Result<void> open(const std::string& target);

  RecordingFile() = default;
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  // Abandons what was written, unless commit() or keep() came first.
  ~RecordingFile() { abandon(); }

  // The descriptor to write to; -1 when not open.
  int fd() const { return fd_; }
  // The name the data is written under: the new file, or the target written in place.
  const std::string& written_path() const { return written_path_; }
  // Whether the target is written in place, and so cannot be read back or seeked.
  bool in_place() const { return in_place_; }

  // Makes the written data the target's: flushes it to the disk, closes and renames
  // it over the target. Fails with the system's error; then the new file is removed
  // and the target is left as it was.
  Result<void> commit();
  // Keeps what was written, an incomplete recording, without replacing an older
  // file: under the target's own name when no file has it, else beside it as
  // NAME-incomplete.EXT (NAME-incomplete-2.EXT, ... when that is taken too). Gives
  // the name it is kept under, or fails with the system's error; then what was
  // written is removed. A target written in place is closed.
  Result<std::string> keep();
  // Closes and removes what was written; the target is left as it was. Safe to call
  // more than once.
  void abandon();

 private:
  Result<void> open_in_place(const std::string& target);
  Result<void> open_beside(const std::string& target, const FileStatus* existing);
  // Gives the new file at `fd` the mode it is kept with: the older file's, with its
  // owner, where there was one, else the usual mode.
  void take_final_attributes(int fd) const;

  int fd_ = -1;
  bool in_place_ = false;
  bool replaces_ = false;  // the older file's attributes below are to be taken
  unsigned final_mode_ = 0;
  unsigned older_uid_ = 0;
  unsigned older_gid_ = 0;
  std::string target_;  // the file the links lead to
  std::string written_path_;
};

// The name the target `path` stands for: its symbolic links followed, one after the
// other, to the name that is not one (which need not exist yet). Fails with the
// system's reason when a link cannot be read, the links go round, or a link in a
// shared folder such as /tmp belongs to another user (EACCES, as the system refuses
// to open it).
Result<std::string> follow_links(const std::string& path);

// The name an incomplete recording for `target` is kept under when `target` is
// taken: NAME-incomplete.EXT, and NAME-incomplete-N.EXT for `attempt` N of 2 and on.
std::string incomplete_name(const std::string& target, int attempt);

}  // namespace zeda
