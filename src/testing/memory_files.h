// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/host_wrapper.h"

namespace zeda::testing {

// A file system held in memory, behind the host's file calls, for the logic of the
// recordings and the screenshots without a temporary folder: folders, files, their
// hard and symbolic links, FIFOs and devices (by their status: a FIFO keeps what is
// written to it, a device drops it), descriptors with their positions, the
// exclusive lock, modes, owners and the creation mask. Each call fails as the
// system's does, with its reason (EEXIST, ENOENT, ENOTDIR, EISDIR, ELOOP, EACCES,
// EPERM, EBADF, ENAMETOOLONG ...), permissions checked for `user` and `group` (root may do
// anything). The descriptors from 3 on are all its own; 0, 1 and 2, and every
// call that is not a file's, go on to the host beneath, unless a file has been
// placed on them. Paths that do not start with a slash start at the root, which
// is the current folder.
class MemoryFiles : public HostWrapper {
 public:
  explicit MemoryFiles(Host& beneath);
  MemoryFiles() : MemoryFiles(host()) {}
  ~MemoryFiles() override;

  // The process as the files see it.
  unsigned user = 1000;
  unsigned group = 1000;
  unsigned umask = 022;
  long pid = 4242;
  // The other processes there are (process_gone is false for them).
  std::set<long> running;
  // How many bytes more the disk takes, all files together (-1: no end). A write
  // past it takes what fits, then none (-ENOSPC); space given up is not counted
  // back.
  long long room = -1;
  // How many times sync was asked of a descriptor of a file.
  int syncs = 0;

  // Setting up, as the test's shell would; each is 0 or the negative reason. New
  // entries belong to `user` and `group`, the umask left out.
  int make_folder(const std::string& path, unsigned mode = 0755);
  // Puts `bytes` in the file at `path` (its links followed), made with `mode`
  // when it is not there.
  int put(const std::string& path, const std::string& bytes, unsigned mode = 0644);
  int make_link(const std::string& path, const std::string& to);
  int make_hard_link(const std::string& existing, const std::string& path);
  // A FIFO or a device (kFifo, kCharacterDevice, kBlockDevice).
  int make_node(const std::string& path, FileStatus::Kind kind, unsigned mode = 0666);
  // The mode or the owner of what `path` names, itself and not its link's end.
  int change_mode(const std::string& path, unsigned mode);
  int change_owner(const std::string& path, unsigned owner, unsigned group);
  // Opens the file `path` for writing on descriptor `fd` in place of what was there
  // (a shell's `fd>path`): 0 or the negative reason.
  int place(int fd, const std::string& path);

  // What the file `path` holds (its links followed); none when it is no file.
  std::optional<std::string> bytes(const std::string& path);
  // The names in the folder `path`, sorted; none when it is no folder.
  std::vector<std::string> names(const std::string& path = "/");

  Result<std::size_t> read(int fd, void* data, std::size_t size) override;
  Result<std::size_t> write(int fd, const void* data, std::size_t size) override;
  Result<std::size_t> write_now(int fd, const void* data, std::size_t size) override;
  Result<int> wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) override;
  Result<int> wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) override;
  bool fills_up(int fd) override;
  bool is_terminal(int fd) override;
  bool is_character_device(int fd) override;

  Result<int> create_new_file(const std::string& path) override;
  Result<void> close(int fd) override;
  Result<void> sync(int fd) override;
  Result<void> rename(const std::string& from, const std::string& to) override;
  Result<void> remove(const std::string& path) override;
  Result<long long> position(int fd) override;
  Result<long long> set_position(int fd, long long offset) override;
  Result<void> truncate(int fd, long long size) override;
  Result<std::size_t> write_at(int fd, const void* data, std::size_t size,
                               long long offset) override;
  Result<FileStatus> file_status(const std::string& path, bool follow_links) override;
  Result<FileStatus> descriptor_status(int fd) override;
  Result<std::string> read_link(const std::string& path) override;
  Result<std::vector<std::string>> folder_names(const std::string& folder) override;
  Result<void> may_write(const std::string& path) override;
  Result<int> open_for_writing(const std::string& path) override;
  Result<int> create_new_file_with_mode(const std::string& path, unsigned mode) override;
  Result<int> open_to_inspect(const std::string& path) override;
  Result<int> duplicate(int fd) override;
  Result<void> lock_now(int fd) override;
  Result<void> set_mode(int fd, unsigned mode) override;
  Result<void> set_owner(int fd, unsigned owner, unsigned group) override;
  Result<void> rename_if_free(const std::string& from, const std::string& to) override;
  std::vector<int> open_descriptors() override;
  Result<int> open_for_reading(const std::string& path) override;
  Result<std::size_t> read_at(int fd, void* data, std::size_t size, long long offset) override;
  unsigned creation_mask() override;
  long process_id() override;
  unsigned user_id() override;
  bool process_gone(long other) override;

  struct Node;
  struct Description;

 private:
  // Where a path leads: the folder that holds its last name, the name, and what has
  // it (null when the name is free); or the reason it leads nowhere.
  struct Found {
    std::shared_ptr<Node> folder;
    std::string name;
    std::shared_ptr<Node> node;
    bool trailing_slash = false;
    int error = 0;
  };

  Found resolve(const std::string& path, bool follow_last, int hops = 0) const;
  bool allowed(const Node& node, unsigned bits) const;
  std::shared_ptr<Node> new_node(FileStatus::Kind kind, unsigned mode);
  FileStatus status_of(const Node& node) const;
  int create(const std::string& path, unsigned mode);
  int open(const std::string& path, bool follow_last, bool reads, bool writes);
  int lowest_free() const;
  int install(std::shared_ptr<Description> description);
  // The description behind `fd`, when it is one of this host's.
  Description* own(int fd) const;
  bool mine(int fd) const;
  // Removing or renaming `node` out of `folder`: 0, or why the user may not.
  int may_unlink(const Node& folder, const Node& node) const;
  long write_into(Description& open, const void* data, std::size_t size, long long offset,
                  bool at_position);

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<Node> root_;
  unsigned long long next_inode_ = 2;
  std::map<int, std::shared_ptr<Description>> descriptors_;
};

// A folder of a file system in memory, "/r", which is the program's host's files
// while the object lives (the calls that are not a file's go on to the host there
// was).
class MemoryFolder {
 public:
  MemoryFolder() { files.make_folder(path()); }

  MemoryFiles files;

  static std::string path() { return "/r"; }
  static std::string file(const std::string& name) { return path() + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() { return files.names(path()); }
  // What the file `path` holds; "" when it is no file.
  std::string bytes_of(const std::string& path) { return files.bytes(path).value_or(""); }

 private:
  HostOverride in_place_{files};
};

}  // namespace zeda::testing
