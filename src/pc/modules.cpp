// SPDX-License-Identifier: MIT
#include "pc/modules.h"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "pc/build_identity.h"

namespace zeda {

namespace {

// The program's own folder, from /proc/self/exe (symbolic links resolved); empty
// when it cannot be read.
std::string program_folder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return self.parent_path().string();
}

bool is_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// dlerror()'s text on one line.
std::string load_error() {
  const char* text = ::dlerror();
  std::string line = text != nullptr ? text : "unknown error";
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

std::string reinstall(const ModuleName& name) {
  return std::string(": reinstall the package ") + name.package;
}

}  // namespace

const char* build_identity() { return ZEDA_BUILD_IDENTITY; }

std::vector<std::string> module_folders() {
  const std::string folder = program_folder();
  if (folder.empty()) return {ZEDA_MODULES_INSTALLED};
  const std::filesystem::path base(folder);
  return {(base / ZEDA_MODULES_FROM_PROGRAM).lexically_normal().string(),
          (base / ZEDA_MODULES_IN_BUILD).lexically_normal().string()};
}

const ModuleHeader* load_module_at(const std::string& path, const ModuleName& name,
                                   std::string& why) {
  // Every symbol is bound now, so that a module whose program lacks what it needs
  // fails here, with a reason, rather than at its first call. The module's
  // references to the program's own code are bound to the program's copy, which
  // exports it.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    why = std::string(name.what) + " cannot load " + path + " (" + load_error() + ")" +
          reinstall(name);
    return nullptr;
  }
  void* symbol = ::dlsym(handle, name.entry);
  if (symbol == nullptr) {
    ::dlclose(handle);
    why = std::string(name.what) + " needs " + path + " of this zeda, but that file is no zeda " +
          "module of it (no " + name.entry + ")" + reinstall(name);
    return nullptr;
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
    ::dlclose(handle);
    why = std::string(name.what) + " needs " + path + " of this zeda (" + build_identity() +
          "), but that one is from another build (" + theirs + ")" + reinstall(name);
    return nullptr;
  }
  return header;
}

const ModuleHeader* load_module(const ModuleName& name, std::string& why) {
  // Loaded once per run; the objects made by a module live until the program ends.
  static std::map<std::string, const ModuleHeader*> loaded;
  if (const auto found = loaded.find(name.file); found != loaded.end()) return found->second;
  const std::vector<std::string> folders = module_folders();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name.file;
    if (!is_file(path)) continue;
    const ModuleHeader* header = load_module_at(path, name, why);
    if (header != nullptr) loaded.emplace(name.file, header);
    return header;
  }
  why = std::string(name.what) + " needs " + folders.front() + "/" + name.file +
        ", which is not installed: install the package " + name.package;
  return nullptr;
}

}  // namespace zeda
