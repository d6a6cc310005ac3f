// SPDX-License-Identifier: MIT
#include "testing/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zeda::testing {

namespace {

using Kind = FileStatus::Kind;
using Lock = std::lock_guard<std::recursive_mutex>;

// A count or a descriptor as the system gives it, or its negative reason, as a
// Result.
template <class T>
Result<T> counted(long long result) {
  // The internal calls return errors as negative numbers, so -ENOENT becomes Error{ENOENT}, while
  // zero and above is the value itself.
  if (result < 0) return Error{static_cast<int>(-result)};
  return static_cast<T>(result);
}

// As many links as the system follows in one name.
constexpr int kMostLinks = 40;
// The longest name of a file in a folder, in bytes.
constexpr std::size_t kLongestName = 255;
// The device every file here is on: no device number of a real file system.
constexpr unsigned long long kDevice = 1ULL << 63;
// The permission bits: read, write and search or run, for each class.
constexpr unsigned kRead = 4;
// The three bits make up one octal digit of a mode: 6 is read and write, 5 is read and search.
// allowed() shifts the digit of the right class down before it compares.
constexpr unsigned kWrite = 2;
constexpr unsigned kSearch = 1;
// In a folder with this bit, may_unlink lets a file go only for root, the file's owner or the
// folder's, and resolve is stricter about links.
constexpr unsigned kSticky = 01000;
constexpr unsigned kSetUser = 04000;
constexpr unsigned kSetGroup = 02000;

// The names of `path` between its slashes, the empty ones left out.
std::vector<std::string> parts_of(const std::string& path) {
  // "/a//b/" gives "a" and "b". Past the last slash find() returns npos, which min() brings down
  // to the path's size; the last name is then taken, and start becomes size + 1, which ends the
  // loop. The names "." and ".." are kept for resolve to deal with.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Each name gets a slash before it, so {"a", "b"} gives "/a/b", and from 1 gives "/b". No names
// give an empty string, which lets the result be put before or after another piece of path.
std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
  std::string path;
  for (std::size_t i = from; i < parts.size(); ++i) path.append("/").append(parts[i]);
  return path;
}

bool is_device(Kind kind) { return kind == Kind::kCharacterDevice || kind == Kind::kBlockDevice; }

}  // namespace

// What a name leads to. Nodes are held by shared pointers from folder entries and from open
// descriptions, so a file whose last name is removed lives on until its last descriptor is closed.
struct MemoryFiles::Node {
  Kind kind = Kind::kRegular;
  unsigned mode = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned long long inode = 0;
  unsigned long long links = 0;  // the names a file has; a folder's are counted
  std::string data;              // a file's bytes, what a FIFO holds, a link's text
  std::map<std::string, std::shared_ptr<Node>> entries;  // a folder's
  const Description* lock = nullptr;                     // who holds the lock
};

// An open file, which every descriptor duplicated from one shares with it: the
// position, and the lock, which goes when the last of them is closed.
struct MemoryFiles::Description {
  // Keeps the node alive while the file is open, and still alive when the destructor below looks
  // at its lock.
  std::shared_ptr<Node> node;
  long long position = 0;
  // Settled when the file is opened. Later reads and writes look at these two and not at the mode,
  // so a change of mode does not affect descriptors already open.
  bool reads = false;
  bool writes = false;
  ~Description() {
    // Only the holder clears the lock: closing another open of the same file must leave it in
    // place. Without this the node would keep a pointer to a description that is gone.
    if (node->lock == this) node->lock = nullptr;
  }
};

// new_node gives a node the current user and group, so the root folder's are set to 0 afterwards.
// With mode 0777 any user may create files in it.
MemoryFiles::MemoryFiles(Host& beneath) : HostWrapper(beneath) {
  root_ = new_node(Kind::kDirectory, 0777);
  root_->owner = 0;
  root_->group = 0;
}

MemoryFiles::~MemoryFiles() = default;

// The mode is cut to the permission, set-id and sticky bits, but the umask is not applied here;
// create() does that. Links start at 0, and callers set 1 for everything but folders, whose count
// status_of works out.
std::shared_ptr<MemoryFiles::Node> MemoryFiles::new_node(Kind kind, unsigned mode) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->mode = mode & 07777;
  node->owner = user;
  node->group = group;
  node->inode = next_inode_++;
  return node;
}

bool MemoryFiles::allowed(const Node& node, unsigned bits) const {
  if (user == 0) {
    // Root may do anything but run a file that no one may run.
    return (bits & kSearch) == 0 || node.kind == Kind::kDirectory || (node.mode & 0111) != 0;
  }
  // One class alone decides: the owner's digit for the owner, else the group's, else the others'.
  // With mode 0640 a group member gets shift 3 and the digit 4, so may read but not write. An
  // owner whose own digit refuses is refused, even where the others' digit would allow.
  const unsigned shift = node.owner == user ? 6 : node.group == group ? 3 : 0;
  return ((node.mode >> shift) & bits) == bits;
}

// Walks a path from the root, with or without a leading slash. With no error and no node, the last
// name is free and `folder` is where it would go, which is how the creating calls use it; callers
// that need a file must test `node` as well as `error`. Runs with the mutex held by the caller.
MemoryFiles::Found MemoryFiles::resolve(const std::string& path, bool follow_last, int hops) const {
  Found found;
  if (path.empty()) {
    found.error = ENOENT;
    return found;
  }
  // Each link followed adds one to `hops`, so links that lead back to each other end here instead
  // of recursing without end.
  if (hops > kMostLinks) {
    found.error = ELOOP;
    return found;
  }
  // Noted now because parts_of drops it: "/a" and "/a/" split into the same names.
  found.trailing_slash = path.back() == '/';
  const std::vector<std::string> parts = parts_of(path);
  // The folders from the root down to where the walk is, and their names.
  std::vector<std::shared_ptr<Node>> chain{root_};
  // Goes in step with `chain`, which has one more element for the root. Together they allow ".."
  // to step back and a relative link to be written out as a path from the root.
  std::vector<std::string> names;
  // A path of slashes alone is the root itself. It has no entry in any folder, so it is reported
  // under the name ".", which rename refuses.
  if (parts.empty()) {
    found.folder = root_;
    found.name.assign(1, '.');
    found.node = root_;
    return found;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::shared_ptr<Node> folder = chain.back();
    // Asked of each folder before the name is looked up in it, so a folder that may not be
    // searched gives EACCES whether or not the name exists.
    if (!allowed(*folder, kSearch)) {
      found.error = EACCES;
      return found;
    }
    const std::string& part = parts[i];
    if (part.size() > kLongestName) {
      found.error = ENAMETOOLONG;
      return found;
    }
    std::shared_ptr<Node> next;
    if (part == ".") {
      next = folder;
    } else if (part == "..") {
      // The parent is the last but one of the chain; at the root, ".." stays at the root.
      next = chain.size() > 1 ? chain[chain.size() - 2] : root_;
    } else if (const auto entry = folder->entries.find(part); entry != folder->entries.end()) {
      next = entry->second;
    }
    const bool last = i + 1 == parts.size();
    // A link in the middle of a path is followed in any case. One at the end is followed if the
    // caller asks or if a slash after it calls for a folder.
    if (next && next->kind == Kind::kLink && (!last || follow_last || found.trailing_slash)) {
      // In a folder everyone may write to and only owners delete from, a link is
      // followed only for its owner or the folder's.
      const bool shared = (folder->mode & kSticky) != 0 && (folder->mode & 0002) != 0;
      if (shared && next->owner != user && next->owner != folder->owner) {
        found.error = EACCES;
        return found;
      }
      // The walk starts again from the root with the link's text in place of its name. If /a/b/l
      // leads to "../x", then /a/b/l/c becomes "/a/b/../x" and "/c". The closing slash is put
      // back, since the joined names have lost it. make_link refuses an empty text, so front() has
      // a character to look at.
      std::string rest = joined(parts, i + 1);
      if (found.trailing_slash) rest += '/';
      const std::string& to = next->data;
      const std::string start = to.front() == '/' ? to : joined(names) + "/" + to;
      return resolve(start + rest, follow_last, hops + 1);
    }
    if (last) {
      found.folder = folder;
      found.name = part;
      found.node = next;
      // A slash after a name that is not a folder is an error here. After a name that is free it
      // is only recorded, and the caller decides: make_folder accepts it, create() refuses it.
      if (next && found.trailing_slash && next->kind != Kind::kDirectory) found.error = ENOTDIR;
      return found;
    }
    if (!next) {
      found.error = ENOENT;
      return found;
    }
    if (next->kind != Kind::kDirectory) {
      found.error = ENOTDIR;
      return found;
    }
    // Only a real step down adds to the chain. "." leaves it alone and ".." takes off the last
    // folder and its name together, to keep the two lists in step.
    if (part == "..") {
      if (chain.size() > 1) {
        chain.pop_back();
        names.pop_back();
      }
    } else if (part != ".") {
      chain.push_back(next);
      names.push_back(part);
    }
  }
  return found;
}

FileStatus MemoryFiles::status_of(const Node& node) const {
  FileStatus status;
  status.kind = node.kind;
  status.mode = node.mode;
  status.owner = node.owner;
  status.group = node.group;
  status.device = kDevice;
  status.inode = node.inode;
  status.links = node.links;
  if (node.kind == Kind::kDirectory) {
    // A folder counts its name in its parent, its own "." and the ".." of each folder in it. With
    // two files and three folders inside, that is 2 + 3 = 5.
    status.links = 2 + static_cast<unsigned long long>(std::count_if(
                           node.entries.begin(), node.entries.end(), [](const auto& entry) {
                             return entry.second->kind == Kind::kDirectory;
                           }));
  }
  if (node.kind == Kind::kRegular || node.kind == Kind::kLink) {
    status.size = static_cast<long long>(node.data.size());
  }
  return status;
}

int MemoryFiles::lowest_free() const {
  // Numbers 0 to 2 are left to the standard streams and come into use here only through place().
  // The lowest gap is taken as a system does: with 3 and 5 open, the next is 4.
  int fd = 3;
  while (descriptors_.contains(fd)) ++fd;
  return fd;
}

int MemoryFiles::install(std::shared_ptr<Description> description) {
  const int fd = lowest_free();
  descriptors_[fd] = std::move(description);
  return fd;
}

// Null if the descriptor is not open here. The pointer is not shared ownership, so it is good only
// while the mutex is held and the descriptor stays open.
MemoryFiles::Description* MemoryFiles::own(int fd) const {
  const auto found = descriptors_.find(fd);
  return found == descriptors_.end() ? nullptr : found->second.get();
}

bool MemoryFiles::mine(int fd) const {
  // Asked before a call is passed on to the host beneath, which may wait: that call
  // holds no lock of this file system's, so other threads' files go on meanwhile.
  const Lock hold(mutex_);
  // Every number from 3 up belongs here even when it is closed, so a stale descriptor gets EBADF
  // from this file system and does not reach a file of the host beneath that has the same number.
  // Lower ones go beneath unless place() has taken them.
  return fd >= 3 || descriptors_.contains(fd);
}

// Removing a name is a right over the folder, not the file: write and search on the folder, then
// the sticky rule, from which root is exempt. Returns 0 or a negative error.
int MemoryFiles::may_unlink(const Node& folder, const Node& node) const {
  if (!allowed(folder, kWrite | kSearch)) return -EACCES;
  const bool sticky = (folder.mode & kSticky) != 0;
  if (user != 0 && sticky && node.owner != user && folder.owner != user) return -EPERM;
  return 0;
}

// Setting up.

int MemoryFiles::make_folder(const std::string& path, unsigned mode) {
  const Lock hold(mutex_);
  // The calls that set up a scene ask no write permission of the folder and apply no umask. The
  // walk itself still needs search permission as the current user.
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (found.node) return -EEXIST;
  auto node = new_node(Kind::kDirectory, mode);
  found.folder->entries[found.name] = std::move(node);
  return 0;
}

int MemoryFiles::put(const std::string& path, const std::string& bytes, unsigned mode) {
  const Lock hold(mutex_);
  const Found found = resolve(path, true);
  if (found.error != 0) return -found.error;
  if (found.node) {
    if (found.node->kind == Kind::kDirectory) return -EISDIR;
    if (found.node->kind != Kind::kRegular) return -EINVAL;
    // The node stays the same, so its mode, owner and other names are kept, and descriptors
    // already open on it see the new bytes.
    found.node->data = bytes;
    return 0;
  }
  auto node = new_node(Kind::kRegular, mode);
  node->data = bytes;
  node->links = 1;
  found.folder->entries[found.name] = std::move(node);
  return 0;
}

int MemoryFiles::make_link(const std::string& path, const std::string& to) {
  const Lock hold(mutex_);
  // An empty text would leave resolve nothing to follow. The target need not exist, so a dangling
  // link can be made.
  if (to.empty()) return -ENOENT;
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (found.node) return -EEXIST;
  auto node = new_node(Kind::kLink, 0777);
  node->data = to;
  node->links = 1;
  found.folder->entries[found.name] = std::move(node);
  return 0;
}

int MemoryFiles::make_hard_link(const std::string& existing, const std::string& path) {
  const Lock hold(mutex_);
  const Found from = resolve(existing, false);
  if (from.error != 0) return -from.error;
  if (!from.node) return -ENOENT;
  // A second name for a folder could make the tree loop. A link is allowed, and gets the second
  // name itself, since `existing` is not followed at its end.
  if (from.node->kind == Kind::kDirectory) return -EPERM;
  const Found to = resolve(path, false);
  if (to.error != 0) return -to.error;
  if (to.node) return -EEXIST;
  ++from.node->links;
  to.folder->entries[to.name] = from.node;
  return 0;
}

int MemoryFiles::make_node(const std::string& path, Kind kind, unsigned mode) {
  const Lock hold(mutex_);
  if (kind != Kind::kFifo && !is_device(kind)) return -EINVAL;
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (found.node) return -EEXIST;
  auto node = new_node(kind, mode);
  node->links = 1;
  found.folder->entries[found.name] = std::move(node);
  return 0;
}

int MemoryFiles::change_mode(const std::string& path, unsigned mode) {
  const Lock hold(mutex_);
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (!found.node) return -ENOENT;
  // No owner is checked, unlike set_mode, and a link at the end of the path is changed itself.
  found.node->mode = mode & 07777;
  return 0;
}

int MemoryFiles::change_owner(const std::string& path, unsigned owner, unsigned owning_group) {
  const Lock hold(mutex_);
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (!found.node) return -ENOENT;
  // Leaves the set-id bits alone, where set_owner clears them.
  found.node->owner = owner;
  found.node->group = owning_group;
  return 0;
}

int MemoryFiles::place(int fd, const std::string& path) {
  const Lock hold(mutex_);
  if (fd < 0) return -EBADF;
  // Opens the file for writing at the lowest free number, then moves that description to `fd`.
  // Whatever `fd` held here before is let go. After place(1, path), what is written to standard
  // output through this host lands in the file, as mine(1) is now true.
  const int opened = open(path, true, false, true);
  if (opened < 0) return opened;
  auto description = std::move(descriptors_[opened]);
  descriptors_.erase(opened);
  descriptors_[fd] = std::move(description);
  return 0;
}

std::optional<std::string> MemoryFiles::bytes(const std::string& path) {
  const Lock hold(mutex_);
  const Found found = resolve(path, true);
  // Nothing means there is no such file, while an empty string is a file with no bytes. Read
  // permission is not asked, so a test can look at what the current user may not. For a FIFO these
  // are the bytes not yet read.
  if (found.error != 0 || !found.node) return std::nullopt;
  if (found.node->kind != Kind::kRegular && found.node->kind != Kind::kFifo) return std::nullopt;
  return found.node->data;
}

std::vector<std::string> MemoryFiles::names(const std::string& path) {
  const Lock hold(mutex_);
  const Found found = resolve(path, true);
  std::vector<std::string> names;
  if (found.error != 0 || !found.node || found.node->kind != Kind::kDirectory) return names;
  for (const auto& [name, node] : found.node->entries) names.push_back(name);
  return names;
}

// Descriptors.

Result<std::size_t> MemoryFiles::read(int fd, void* data, std::size_t size) {
  // The test of whose descriptor it is comes before the lock, so a read that waits in the host
  // beneath does not hold up other threads.
  if (!mine(fd)) return HostWrapper::read(fd, data, size);
  const Lock hold(mutex_);
  Description* open = own(fd);
  if (!open || !open->reads) return Error{EBADF};
  Node& node = *open->node;
  if (node.kind == Kind::kDirectory) return Error{EISDIR};
  if (is_device(node.kind)) return std::size_t{0};
  if (node.kind == Kind::kFifo) {
    // Bytes leave a FIFO from the front as they are read. An empty one gives 0 at once and does
    // not wait for a writer.
    const std::size_t count = std::min(size, node.data.size());
    std::memcpy(data, node.data.data(), count);
    node.data.erase(0, count);
    return count;
  }
  // read_at takes the mutex again, which a recursive mutex permits. It is a virtual call, so a
  // derived class that overrides read_at also affects plain reads. The position moves by what was
  // read, and not at all on an error.
  Result<std::size_t> done = read_at(fd, data, size, open->position);
  if (done) open->position += static_cast<long long>(*done);
  return done;
}

// Shared by write() and write_at(): `at_position` tells whether to write at the description's
// position and move it, or at `offset` and leave it. Returns the bytes taken or a negative error;
// the caller holds the mutex.
long MemoryFiles::write_into(Description& open, const void* data, std::size_t size,
                             long long offset, bool at_position) {
  if (!open.writes) return -EBADF;
  Node& node = *open.node;
  // A device takes everything and keeps nothing.
  if (is_device(node.kind)) return static_cast<long>(size);
  if (node.kind == Kind::kFifo) {
    if (!at_position) return -ESPIPE;
    node.data.append(static_cast<const char*>(data), size);
    return static_cast<long>(size);
  }
  const long long at = at_position ? open.position : offset;
  if (at < 0) return -EINVAL;
  const auto had = static_cast<long long>(node.data.size());
  std::size_t count = size;
  // `room` is how many more bytes files may grow by, and below 0 there is no limit. Bytes already
  // in the file can be overwritten freely: with 10 bytes, room for 4 and a write of 10 at 8, most
  // is 10 + 4 - 8 = 6, so the write is cut short at 6 and ends at 14.
  if (room >= 0) {
    const long long most = had + room - at;
    if (most <= 0 && size > 0) return -ENOSPC;
    count = static_cast<std::size_t>(std::min(static_cast<long long>(size), most));
  }
  const long long end = at + static_cast<long long>(count);
  // Only the growth is charged to `room`: from 10 bytes to 14 takes 4. A gap between the old end
  // and the start of the write is filled with zero bytes, and counts as growth too.
  if (end > had) {
    node.data.resize(static_cast<std::size_t>(end), '\0');
    if (room >= 0) room -= end - had;
  }
  // Has to follow the resize, which may move the string's bytes elsewhere.
  std::memcpy(node.data.data() + at, data, count);
  if (at_position) open.position += static_cast<long long>(count);
  return static_cast<long>(count);
}

Result<std::size_t> MemoryFiles::write(int fd, const void* data, std::size_t size) {
  if (!mine(fd)) return HostWrapper::write(fd, data, size);
  const Lock hold(mutex_);
  Description* open = own(fd);
  if (!open) return Error{EBADF};
  return counted<std::size_t>(write_into(*open, data, size, 0, true));
}

Result<std::size_t> MemoryFiles::write_now(int fd, const void* data, std::size_t size) {
  if (!mine(fd)) return HostWrapper::write_now(fd, data, size);
  const Lock hold(mutex_);
  // Nothing here makes a write wait, so the ordinary write serves. The call is virtual and takes
  // the mutex a second time.
  return write(fd, data, size);
}

Result<std::size_t> MemoryFiles::write_at(int fd, const void* data, std::size_t size,
                                          long long offset) {
  if (!mine(fd)) return HostWrapper::write_at(fd, data, size, offset);
  const Lock hold(mutex_);
  Description* open = own(fd);
  if (!open) return Error{EBADF};
  return counted<std::size_t>(write_into(*open, data, size, offset, false));
}

Result<std::size_t> MemoryFiles::read_at(int fd, void* data, std::size_t size, long long offset) {
  if (!mine(fd)) return HostWrapper::read_at(fd, data, size, offset);
  const Lock hold(mutex_);
  Description* open = own(fd);
  if (!open || !open->reads) return Error{EBADF};
  const Node& node = *open->node;
  if (node.kind == Kind::kDirectory) return Error{EISDIR};
  if (node.kind == Kind::kFifo) return Error{ESPIPE};
  if (offset < 0) return Error{EINVAL};
  // An offset at or past the end reads 0 bytes, which means end of file. The test also keeps the
  // subtraction below from going under zero: with 10 bytes, offset 7 and size 5, the count is
  // min(5, 3) = 3.
  if (is_device(node.kind) || offset >= static_cast<long long>(node.data.size())) {
    return std::size_t{0};
  }
  const std::size_t count = std::min(size, node.data.size() - static_cast<std::size_t>(offset));
  std::memcpy(data, node.data.data() + offset, count);
  return count;
}

Result<int> MemoryFiles::wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) {
  if (fd < 0 || !mine(fd)) return HostWrapper::wait_ready(fd, for_writing, timeout_ns);
  const Lock hold(mutex_);
  if (!own(fd)) return Error{EBADF};
  // Ready at once whatever the timeout, an empty FIFO included, because no read or write here
  // waits.
  return 1;
}

Result<int> MemoryFiles::wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) {
  // A negative descriptor means that side is not asked about: it is not looked up, and its bit is
  // left out of the answer.
  const bool reads_here = read_fd >= 0 && mine(read_fd);
  const bool writes_here = write_fd >= 0 && mine(write_fd);
  if (!reads_here && !writes_here) return HostWrapper::wait_either(read_fd, write_fd, timeout_ns);
  const Lock hold(mutex_);
  // A file is always ready, either way.
  if ((reads_here && !own(read_fd)) || (writes_here && !own(write_fd))) return Error{EBADF};
  return (read_fd >= 0 ? kReadable : 0) | (write_fd >= 0 ? kWritable : 0);
}

bool MemoryFiles::fills_up(int fd) { return mine(fd) ? false : HostWrapper::fills_up(fd); }

bool MemoryFiles::is_terminal(int fd) { return mine(fd) ? false : HostWrapper::is_terminal(fd); }

bool MemoryFiles::is_character_device(int fd) {
  if (!mine(fd)) return HostWrapper::is_character_device(fd);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  return open && open->node->kind == Kind::kCharacterDevice;
}

Result<void> MemoryFiles::close(int fd) {
  if (!mine(fd)) return HostWrapper::close(fd);
  const Lock hold(mutex_);
  // Drops this descriptor's share of the description. When the last share goes, the destructor
  // frees the lock, and a file with no names left goes with it.
  if (descriptors_.erase(fd) == 0) return Error{EBADF};
  return {};
}

Result<void> MemoryFiles::sync(int fd) {
  if (!mine(fd)) return HostWrapper::sync(fd);
  const Lock hold(mutex_);
  if (!own(fd)) return Error{EBADF};
  // Counts the syncs that succeeded here; those passed on to the host beneath or refused are not
  // in it.
  ++syncs;
  return {};
}

Result<long long> MemoryFiles::position(int fd) {
  if (!mine(fd)) return HostWrapper::position(fd);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  if (open->node->kind == Kind::kFifo) return Error{ESPIPE};
  return open->position;
}

Result<long long> MemoryFiles::set_position(int fd, long long offset) {
  if (!mine(fd)) return HostWrapper::set_position(fd, offset);
  const Lock hold(mutex_);
  Description* open = own(fd);
  if (!open) return Error{EBADF};
  if (open->node->kind == Kind::kFifo) return Error{ESPIPE};
  if (offset < 0) return Error{EINVAL};
  // May lie past the end: reads there give 0 bytes, and a later write fills the gap with zeros.
  // The file does not grow until then.
  open->position = offset;
  return offset;
}

Result<void> MemoryFiles::truncate(int fd, long long size) {
  if (!mine(fd)) return HostWrapper::truncate(fd, size);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  if (!open->writes || open->node->kind != Kind::kRegular || size < 0) return Error{EINVAL};
  // Growing adds zero bytes. The position is not touched, so it may end up past the new end.
  open->node->data.resize(static_cast<std::size_t>(size), '\0');
  return {};
}

Result<FileStatus> MemoryFiles::descriptor_status(int fd) {
  if (!mine(fd)) return HostWrapper::descriptor_status(fd);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  return status_of(*open->node);
}

Result<int> MemoryFiles::duplicate(int fd) {
  if (!mine(fd)) return HostWrapper::duplicate(fd);
  const Lock hold(mutex_);
  const auto found = descriptors_.find(fd);
  if (found == descriptors_.end()) return Error{EBADF};
  // Both numbers share one description, so a read through one moves the position of the other, and
  // the lock lasts until both are closed.
  return install(found->second);
}

Result<void> MemoryFiles::lock_now(int fd) {
  if (!mine(fd)) return HostWrapper::lock_now(fd);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  // The lock belongs to the open description and not to the process: a duplicate may take it
  // again, while a second open of the same file is refused even in this process. It is refused at
  // once, without waiting.
  if (open->node->lock != nullptr && open->node->lock != open) return Error{EWOULDBLOCK};
  open->node->lock = open;
  return {};
}

Result<void> MemoryFiles::set_mode(int fd, unsigned mode) {
  if (!mine(fd)) return HostWrapper::set_mode(fd, mode);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  // Changing the mode is a matter of ownership, so the descriptor need not be open for writing.
  if (user != 0 && open->node->owner != user) return Error{EPERM};
  open->node->mode = mode & 07777;
  return {};
}

Result<void> MemoryFiles::set_owner(int fd, unsigned owner, unsigned owning_group) {
  if (!mine(fd)) return HostWrapper::set_owner(fd, owner, owning_group);
  const Lock hold(mutex_);
  const Description* open = own(fd);
  if (!open) return Error{EBADF};
  Node& node = *open->node;
  // Only root gives a file away; its owner may give it one of the owner's groups.
  if (user != 0 && (node.owner != user || owner != node.owner ||
                    (owning_group != node.group && owning_group != group))) {
    return Error{EPERM};
  }
  node.owner = owner;
  node.group = owning_group;
  // A new owner takes no right to run as the old one.
  if (node.kind == Kind::kRegular) {
    node.mode &= ~kSetUser;
    // The set-group bit is dropped only where the group may run the file: 06755 becomes 0755, but
    // 06745 becomes 02745.
    if ((node.mode & 0010) != 0) node.mode &= ~kSetGroup;
  }
  return {};
}

std::vector<int> MemoryFiles::open_descriptors() {
  const Lock hold(mutex_);
  std::vector<int> open;
  // In rising order, as the map keeps them, and without the descriptors of the host beneath.
  for (const auto& [fd, description] : descriptors_) open.push_back(fd);
  return open;
}

// Names.

int MemoryFiles::create(const std::string& path, unsigned mode) {
  // The last name is not followed, so even a dangling link counts as taken and gives EEXIST.
  // Nothing can take the name between this look and the entry below, since the callers hold the
  // mutex.
  const Found found = resolve(path, false);
  if (found.error != 0) return -found.error;
  if (found.node) return -EEXIST;
  if (found.trailing_slash) return -EISDIR;
  if (!allowed(*found.folder, kWrite | kSearch)) return -EACCES;
  // With a umask of 022, a mode of 0666 becomes 0644.
  auto node = new_node(Kind::kRegular, mode & ~umask);
  node->links = 1;
  found.folder->entries[found.name] = node;
  auto description = std::make_shared<Description>();
  description->node = std::move(node);
  // The new file is open for writing without asking allowed(), so a file created with mode 0400
  // can still be filled through this descriptor. It cannot be read through it.
  description->writes = true;
  return install(std::move(description));
}

int MemoryFiles::open(const std::string& path, bool follow_last, bool reads, bool writes) {
  const Found found = resolve(path, follow_last);
  if (found.error != 0) return -found.error;
  if (!found.node) return -ENOENT;
  // A link can still be here only if the caller asked for the last name not to be followed.
  if (found.node->kind == Kind::kLink) return -ELOOP;
  if (writes && found.node->kind == Kind::kDirectory) return -EISDIR;
  // The file's permissions are checked here once, and the description carries the result. A folder
  // passes if it is opened for reading, which is enough to sync it or ask its status.
  if (!allowed(*found.node, (reads ? kRead : 0) | (writes ? kWrite : 0))) return -EACCES;
  auto description = std::make_shared<Description>();
  description->node = found.node;
  description->reads = reads;
  description->writes = writes;
  return install(std::move(description));
}

Result<int> MemoryFiles::create_new_file(const std::string& path) {
  const Lock hold(mutex_);
  return counted<int>(create(path, 0666));
}

Result<int> MemoryFiles::create_new_file_with_mode(const std::string& path, unsigned mode) {
  const Lock hold(mutex_);
  return counted<int>(create(path, mode));
}

Result<int> MemoryFiles::open_for_writing(const std::string& path) {
  const Lock hold(mutex_);
  // The file must exist, and its bytes are kept: writing starts at position 0 over what is there.
  return counted<int>(open(path, true, false, true));
}

Result<int> MemoryFiles::open_for_reading(const std::string& path) {
  const Lock hold(mutex_);
  return counted<int>(open(path, true, true, false));
}

Result<int> MemoryFiles::open_to_inspect(const std::string& path) {
  const Lock hold(mutex_);
  // Refuses a link at the end of the path with ELOOP, so the file inspected is the one with that
  // very name.
  return counted<int>(open(path, false, true, false));
}

Result<void> MemoryFiles::rename(const std::string& from, const std::string& to) {
  const Lock hold(mutex_);
  const Found source = resolve(from, false);
  if (source.error != 0) return Error{source.error};
  if (!source.node) return Error{ENOENT};
  const Found target = resolve(to, false);
  if (target.error != 0) return Error{target.error};
  if (source.node == root_ || source.name == "." || source.name == "..") return Error{EBUSY};
  // Taking the name away needs the same rights as removing the file, in the source's folder; the
  // target's folder must be writable as well. All checks come before the first change, so a
  // refused rename leaves both names as they were.
  if (const int refused = may_unlink(*source.folder, *source.node); refused != 0)
    return Error{-refused};
  if (!allowed(*target.folder, kWrite | kSearch)) return Error{EACCES};
  const bool folder = source.node->kind == Kind::kDirectory;
  if (target.node) {
    // Two names of one file: nothing is done and both names stay, as POSIX has it.
    if (target.node == source.node) return {};
    const bool onto_folder = target.node->kind == Kind::kDirectory;
    if (folder && !onto_folder) return Error{ENOTDIR};
    if (!folder && onto_folder) return Error{EISDIR};
    if (onto_folder && !target.node->entries.empty()) return Error{ENOTEMPTY};
    if (const int refused = may_unlink(*target.folder, *target.node); refused != 0) {
      return Error{-refused};
    }
    --target.node->links;
  } else if (target.trailing_slash && !folder) {
    return Error{ENOTDIR};
  }
  const std::shared_ptr<Node> node = source.node;
  // The mutex is held throughout, so no other thread sees the file under neither name. A file
  // replaced by this lives on for the descriptors that have it open.
  source.folder->entries.erase(source.name);
  target.folder->entries[target.name] = node;
  return {};
}

Result<void> MemoryFiles::rename_if_free(const std::string& from, const std::string& to) {
  const Lock hold(mutex_);
  const Found source = resolve(from, false);
  if (source.error != 0) return Error{source.error};
  if (!source.node) return Error{ENOENT};
  const Found target = resolve(to, false);
  if (target.error != 0) return Error{target.error};
  // Looking and renaming happen under one hold of the mutex, so the name cannot be taken in
  // between. A dangling link counts as taken, and so does the source's own name. The rename itself
  // is a virtual call, so an override of it applies here too.
  if (target.node) return Error{EEXIST};
  return rename(from, to);
}

Result<void> MemoryFiles::remove(const std::string& path) {
  const Lock hold(mutex_);
  const Found found = resolve(path, false);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  if (found.node->kind == Kind::kDirectory) return Error{EISDIR};
  if (const int refused = may_unlink(*found.folder, *found.node); refused != 0)
    return Error{-refused};
  // Descriptors still open on the file keep its node, and descriptor_status then reports one link
  // fewer, 0 once the last name is gone.
  --found.node->links;
  found.folder->entries.erase(found.name);
  return {};
}

Result<FileStatus> MemoryFiles::file_status(const std::string& path, bool follow_links) {
  const Lock hold(mutex_);
  // Needs search permission on the folders along the way, but no right to the file itself.
  const Found at = resolve(path, follow_links);
  if (at.error != 0) return Error{at.error};
  if (!at.node) return Error{ENOENT};
  return status_of(*at.node);
}

Result<std::string> MemoryFiles::read_link(const std::string& path) {
  const Lock hold(mutex_);
  const Found found = resolve(path, false);
  // The first case that applies wins, and the order matters: the kind can be looked at only once
  // the node is known to exist.
  const int error = found.error != 0                  ? found.error
                    : !found.node                     ? ENOENT
                    : found.node->kind != Kind::kLink ? EINVAL
                                                      : 0;
  if (error != 0) return Error::system(error);
  return found.node->data;
}

Result<std::vector<std::string>> MemoryFiles::folder_names(const std::string& folder) {
  const Lock hold(mutex_);
  // An empty name means the current folder, which for this file system is the root, where relative
  // paths start.
  const Found found = resolve(folder.empty() ? "." : folder, true);
  const int error = found.error != 0                       ? found.error
                    : !found.node                          ? ENOENT
                    : found.node->kind != Kind::kDirectory ? ENOTDIR
                    : !allowed(*found.node, kRead)         ? EACCES
                                                           : 0;
  if (error != 0) return Error::system(error);
  std::vector<std::string> names;
  // In sorted order, and without "." and "..", which resolve handles and the entries do not hold.
  for (const auto& [name, node] : found.node->entries) names.push_back(name);
  return names;
}

Result<void> MemoryFiles::may_write(const std::string& path) {
  const Lock hold(mutex_);
  const Found found = resolve(path, true);
  if (found.error != 0) return Error{found.error};
  if (!found.node) return Error{ENOENT};
  // Answers from the mode and the current user alone, opening nothing. A folder can pass as well
  // as a file.
  if (!allowed(*found.node, kWrite)) return Error{EACCES};
  return {};
}

// The process.

unsigned MemoryFiles::creation_mask() { return umask; }

long MemoryFiles::process_id() { return pid; }

unsigned MemoryFiles::user_id() { return user; }

// Only this process and the numbers in `running` count as alive, so a test makes another process
// exist by adding its number there.
bool MemoryFiles::process_gone(long other) { return other != pid && !running.contains(other); }

}  // namespace zeda::testing
