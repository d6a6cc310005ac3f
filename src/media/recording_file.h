#pragma once

#include <string>

namespace zeda {

// The file a recording is written to. A regular file (or a name not yet taken) is
// written as a new file beside it and renamed over it when complete, so that a start
// that fails, a recording that fails part-way or a crash leaves an older file as it
// was. A FIFO or a device is written in place, as it cannot be replaced.
class RecordingFile {
 public:
  // Opens the file that stands for `target`: a new one, created exclusively with mode
  // 0666 less the umask, or the FIFO or device itself. False, with the system's reason
  // in `why`, when the target cannot be written (a directory, a missing folder, a
  // file the user may not write).
  bool open(const std::string& target, std::string& why);

  RecordingFile() = default;
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  // Abandons what was written, unless commit() came first.
  ~RecordingFile() { abandon(); }

  // The descriptor to write to; -1 when not open.
  int fd() const { return fd_; }
  // The name the data is written under: the new file, or the target written in place.
  const std::string& written_path() const { return written_path_; }
  // Whether the target is written in place, and so cannot be read back or seeked.
  bool in_place() const { return in_place_; }

  // Makes the written data the target's: flushes it to the disk, closes and renames
  // it over the target. Returns 0, or the system's error number; on failure the new
  // file is removed and the target is left as it was.
  int commit();
  // Closes and removes what was written; the target is left as it was. Safe to call
  // more than once.
  void abandon();

 private:
  int fd_ = -1;
  bool in_place_ = false;
  std::string target_;
  std::string written_path_;
};

}  // namespace zeda
