// SPDX-License-Identifier: MIT
#include "modules/modules.h"

#include <elf.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <type_traits>
#include <utility>

#include "host/host.h"
#include "modules/build_identity.h"
#include "text/printable.h"

namespace zeda {

namespace {

// The permission bits that let others than the owner change a file or a folder's
// names, and the one that keeps a folder's names their owners' to remove.
constexpr unsigned kWritableByOthers = 0022;
constexpr unsigned kSticky = 01000;
constexpr unsigned kRoot = 0;

using Kind = FileStatus::Kind;

// The program's own folder (symbolic links resolved); empty when the system does
// not say.
std::string program_folder() {
  const Result<std::string> self = host().program_file();
  if (!self || self->empty()) return {};
  return std::filesystem::path(*self).parent_path().string();
}

// The name under which the system opens the file at `fd` again: its very file,
// whatever has become of its name since.
std::string descriptor_name(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The loader's reason `text` on one line, the descriptor's name given as the
// file's `path`.
std::string load_error(std::string line, const std::string& loaded_as, const std::string& path) {
  for (std::size_t at = line.find(loaded_as); !loaded_as.empty() && at != std::string::npos;
       at = line.find(loaded_as, at + path.size())) {
    line.replace(at, loaded_as.size(), path);
  }
  return printable(line);
}

std::string reinstall(const ModuleName& name) {
  return std::string(": reinstall the package ") + name.package;
}

std::string who(unsigned owner) { return "user " + std::to_string(owner); }

// What lets another user put code into a module, and what to do about it.
struct Untrusted {
  std::string problem;  // "" when only root and this user can change it
  std::string remedy;
};

// Why the file or folder `path` (its status `status`) could hold another user's
// code: it is neither theirs nor root's, or others may write to it, but for a
// folder above the module's own that is root's and sticky, as /tmp is, where each
// keeps the names they made.
Untrusted untrusted(const std::string& path, const FileStatus& status, bool above, unsigned user) {
  const std::string shown = printable(path);
  if (status.owner != kRoot && status.owner != user) {
    return {shown + " belongs to " + who(status.owner) + ", neither root nor this " + who(user),
            "use a copy of root's or your own"};
  }
  if ((status.mode & kWritableByOthers) == 0) return {};
  const bool shared = status.kind == Kind::kDirectory && (status.mode & kSticky) != 0;
  if (above && shared && status.owner == kRoot) return {};
  const char* by = (status.mode & 0020) != 0 && (status.mode & 0002) != 0 ? "its group and others"
                   : (status.mode & 0020) != 0                            ? "its group"
                                                                          : "others";
  if (shared) {
    return {shown + " is a shared folder, where " + by + " may put files",
            "keep the modules in a folder of their own"};
  }
  return {shown + " can be written by " + by + ", who could put their code in it",
          "chmod go-w " + shown};
}

// Why the module open at `fd` (its status `file`), found as `path`, could hold
// another user's code: the file, its folder and every folder above it.
Untrusted untrusted_chain(int fd, const std::string& path, const FileStatus& file) {
  Host& system = host();
  const unsigned user = system.user_id();
  if (Untrusted why = untrusted(path, file, false, user); !why.problem.empty()) return why;
  // The folders are those of the file itself, where the system found it: its name
  // with every link resolved. Without /proc, the name it was opened by.
  std::string real = system.read_link(descriptor_name(fd)).value_or(std::string());
  if (real.empty() || real.front() != '/') {
    std::error_code ignored;
    real = std::filesystem::absolute(path, ignored).lexically_normal().string();
  }
  const Untrusted moved{printable(path) + " was moved or replaced while it was checked",
                        "try again"};
  const Result<FileStatus> named = system.file_status(real, false);
  if (!named || named->device != file.device || named->inode != file.inode) {
    return moved;
  }
  const std::size_t last = real.rfind('/');
  for (std::size_t slash = last; slash != std::string::npos;
       slash = slash == 0 ? std::string::npos : real.rfind('/', slash - 1)) {
    const std::string folder = slash == 0 ? "/" : real.substr(0, slash);
    const Result<FileStatus> examined = system.file_status(folder, false);
    if (!examined) {
      return {"its folder " + printable(folder) + " cannot be examined (" +
                  std::strerror(examined.error().code) + ")",
              "make it searchable"};
    }
    const FileStatus& status = *examined;
    if (status.kind != Kind::kDirectory) return moved;
    if (Untrusted why = untrusted(folder, status, slash != last, user); !why.problem.empty()) {
      why.problem = "its folder " + why.problem;
      return why;
    }
  }
  return {};
}

// Reads exactly `size` bytes at `offset` of `fd`; false when the file ends first or
// cannot be read.
bool read_exactly(int fd, void* data, std::size_t size, unsigned long long offset) {
  auto* bytes = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const Result<std::size_t> got =
        host().read_at(fd, bytes + done, size - done, static_cast<long long>(offset + done));
    if (!got || *got == 0) return false;
    done += *got;
  }
  return true;
}

// Whether `count` pieces of `each` bytes from `offset` on lie within `size` bytes.
bool within(unsigned long long offset, unsigned long long count, unsigned long long each,
            unsigned long long size) {
  if (offset > size) return false;
  return each == 0 || count <= (size - offset) / each;
}

}  // namespace

std::string shared_object_damage(int fd, long long file_size) {
  constexpr bool kWide = sizeof(void*) == 8;
  using Header = std::conditional_t<kWide, Elf64_Ehdr, Elf32_Ehdr>;
  using Segment = std::conditional_t<kWide, Elf64_Phdr, Elf32_Phdr>;
  const unsigned long long size = file_size > 0 ? static_cast<unsigned long long>(file_size) : 0;
  Header header{};
  const bool whole_header = read_exactly(fd, &header, sizeof header, 0);
  if (!whole_header && size < SELFMAG) return "it is no shared object";
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "it is no shared object";
  const std::string cut_short =
      "it is cut short or damaged: its " + std::to_string(size) + " bytes end before ";
  if (!whole_header) return cut_short + "its header does";
  // Another machine's or another word size's: the loader says which.
  if (header.e_ident[EI_CLASS] != (kWide ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(Segment)) {
    return {};
  }
  // What the loader maps, and what it reads besides (the section table, as some
  // tools do), must be in the file: a mapped page past its end is a fatal signal at
  // its first touch.
  if (!within(header.e_phoff, header.e_phnum, sizeof(Segment), size)) {
    return cut_short + "its table of segments does";
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Segment segment{};
    if (!read_exactly(fd, &segment, sizeof segment, header.e_phoff + i * sizeof(Segment))) {
      return cut_short + "its table of segments does";
    }
    if (segment.p_type == PT_LOAD && !within(segment.p_offset, 1, segment.p_filesz, size)) {
      return cut_short + "its segment " + std::to_string(i) + " (up to byte " +
             std::to_string(static_cast<unsigned long long>(segment.p_offset) + segment.p_filesz) +
             ") does";
    }
  }
  if (header.e_shoff != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
    return cut_short + "its table of sections does";
  }
  return {};
}

Result<int> open_module_file(const std::string& path, const ModuleName& name) {
  Host& system = host();
  const std::string shown = printable(path);
  const Result<int> opened = system.open_for_reading(path);
  if (!opened) {
    const int error = opened.error().code;
    return Error{error, std::string(name.what) + " cannot load " + shown + " (" +
                            std::strerror(error) + ")" + reinstall(name)};
  }
  const int fd = *opened;
  const auto refuse = [&](int code, std::string text) {
    (void)system.close(fd);
    return Error{code, std::move(text)};
  };
  const Result<FileStatus> examined = system.descriptor_status(fd);
  if (!examined) {
    const int error = examined.error().code;
    return refuse(error, std::string(name.what) + " cannot load " + shown + " (" +
                             std::strerror(error) + ")" + reinstall(name));
  }
  const FileStatus& file = *examined;
  if (file.kind != Kind::kRegular) {
    return refuse(
        0, std::string(name.what) + " cannot load " + shown + " (it is no file)" + reinstall(name));
  }
  // A module runs with the rights of whoever runs zeda: only root and this user may
  // have been able to put its code there.
  if (const Untrusted why_not = untrusted_chain(fd, path, file); !why_not.problem.empty()) {
    return refuse(0, std::string(name.what) + " will not load " + shown + " (" + why_not.problem +
                         ", and a module runs with the rights of whoever runs zeda): " +
                         why_not.remedy + ", or" + reinstall(name).substr(1));
  }
  if (const std::string damage = shared_object_damage(fd, file.size); !damage.empty()) {
    return refuse(0, std::string(name.what) + " cannot load " + shown + " (" + damage + ")" +
                         reinstall(name));
  }
  return fd;
}

const char* build_identity() { return ZEDA_BUILD_IDENTITY; }

std::vector<std::string> module_folders() {
  const std::string folder = program_folder();
  if (folder.empty()) return {ZEDA_MODULES_INSTALLED};
  const std::filesystem::path base(folder);
  return {(base / ZEDA_MODULES_FROM_PROGRAM).lexically_normal().string(),
          (base / ZEDA_MODULES_IN_BUILD).lexically_normal().string()};
}

Result<const ModuleHeader*> load_module_at(const std::string& path, const ModuleName& name) {
  const Result<int> opened = open_module_file(path, name);
  if (!opened) return opened.error();
  const int fd = *opened;
  const std::string shown = printable(path);
  // The file checked is the one loaded: the system opens the descriptor's own file
  // again by its name in /proc. The descriptor stays open as long as the program,
  // since the loader knows a loaded object by the name it was loaded under, and
  // that name must not come to mean another file; a file loaded before is loaded
  // again by the name it had then.
  static std::map<std::pair<unsigned long long, unsigned long long>, int> kept;
  const FileStatus file = host().descriptor_status(fd).value_or(FileStatus{});
  int loaded_fd = fd;
  if (const auto before = kept.find({file.device, file.inode}); before != kept.end()) {
    (void)host().close(fd);
    loaded_fd = before->second;
  }
  std::string loaded_as = descriptor_name(loaded_fd);
  const Result<FileStatus> again = host().file_status(loaded_as, true);
  if (!again || again->device != file.device || again->inode != file.inode) {
    // No /proc: the name, whose folders are this user's or root's alone.
    loaded_as = path;
  }
  // Every symbol is bound now, so that a module whose program lacks what it needs
  // fails here, with a reason, rather than at its first call. The module's
  // references to the program's own code are bound to the program's copy, which
  // exports it.
  Result<void*> loaded = host().load_library(loaded_as);
  if (!loaded) {
    if (loaded_fd == fd) (void)host().close(fd);
    return Error{0, std::string(name.what) + " cannot load " + shown + " (" +
                        load_error(std::move(loaded).error().words, loaded_as, path) + ")" +
                        reinstall(name)};
  }
  void* handle = *loaded;
  if (loaded_fd == fd) kept.emplace(std::make_pair(file.device, file.inode), fd);
  void* symbol = host().library_symbol(handle, name.entry);
  if (symbol == nullptr) {
    host().unload_library(handle);
    return Error{0, std::string(name.what) + " needs " + shown +
                        " of this zeda, but that file is no zeda module of it (no " + name.entry +
                        ")" + reinstall(name)};
  }
  ModuleEntry entry = nullptr;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  const ModuleHeader* header = entry();
  if (header == nullptr || header->identity == nullptr ||
      std::strcmp(header->identity, build_identity()) != 0) {
    const std::string theirs =
        header != nullptr && header->identity != nullptr ? header->identity : "none";
    // Nothing of it has been used but its identity: it can go again.
    host().unload_library(handle);
    return Error{0, std::string(name.what) + " needs " + shown + " of this zeda (" +
                        build_identity() + "), but that one is from another build (" +
                        printable(theirs) + ")" + reinstall(name)};
  }
  return header;
}

Result<const ModuleHeader*> load_module(const ModuleName& name) {
  // Loaded once per run; the objects made by a module live until the program ends.
  static std::map<std::string, const ModuleHeader*> loaded;
  if (const auto found = loaded.find(name.file); found != loaded.end()) return found->second;
  const std::vector<std::string> folders = module_folders();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name.file;
    const int error = error_code(host().file_status(path, true));
    if (error == ENOENT || error == ENOTDIR) continue;
    if (error != 0) {
      // The folder is there, but its names cannot be looked at.
      return Error{error, std::string(name.what) + " cannot load " + printable(path) + " (" +
                              std::strerror(error) + "): the folder " + printable(folder) +
                              " must be readable and searchable by this user, or reinstall " +
                              "the package " + name.package};
    }
    Result<const ModuleHeader*> header = load_module_at(path, name);
    if (header) loaded.emplace(name.file, *header);
    return header;
  }
  return Error{ENOENT, std::string(name.what) + " needs " +
                           printable(folders.front() + "/" + name.file) +
                           ", which is not installed: install the package " + name.package};
}

}  // namespace zeda
