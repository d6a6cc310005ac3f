// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "host/result.h"

namespace zeda {

// A part of zeda kept in a shared object of its own, so that a run loads its
// libraries only when it uses it: installed in $libdir/zeda/, and in the build tree
// in modules/ beside the program.
struct ModuleName {
  const char* file;     // "window.so"
  const char* entry;    // the exported C function that returns the module's table
  const char* what;     // what needs it, for the user: "the window"
  const char* package;  // the Debian package that brings it
};

// Every module's table begins with this. The identity is read, as a plain C string,
// before anything else of the module is used.
struct ModuleHeader {
  const char* identity;
};

// A module's entry: `extern "C" const ModuleHeader* NAME(void)`, returning the
// header at the start of the module's table, which lives as long as the program.
using ModuleEntry = const ModuleHeader* (*)();

// This build's identity: the version and a build id that the program and its
// modules share ("1.0.0 build 0123456789abcdef").
const char* build_identity();

// The folders a module is looked for in, in order: the installed layout relative
// to the program's own file (/proc/self/exe), then modules/ beside the program (the
// build tree). Only the configured install folder when the program's file is
// unknown.
std::vector<std::string> module_folders();

// Loads the module `name` from the first of module_folders() that has its file
// (once: later calls return the same table, and the module stays loaded until the
// program ends). Gives its table's header, or fails with one line for the user
// naming the file and the package that brings it: when the file is missing
// (ENOENT), cannot be reached (its folder cannot be read), is refused by
// open_module_file, cannot be loaded (a library it needs is missing) or is from
// another build of zeda.
Result<const ModuleHeader*> load_module(const ModuleName& name);

// Opens the module file at `path` to be loaded, after the checks that keep another
// user's code and a damaged file out, on the open file itself: it is a regular
// file; the file, its folder and every folder above it belong to root or to this
// user, and no one else may write to them (but for a sticky folder of root's above
// the module's own, as /tmp is); and every part of it the loader maps is in the
// file. Gives the descriptor, or fails with one line for the user naming the file,
// the reason and what to do.
Result<int> open_module_file(const std::string& path, const ModuleName& name);

// Why the shared object open at `fd`, of `size` bytes, would be mapped past its end
// (cut short or damaged), or "no shared object" for a file that is none; "" when
// it is whole, or from another machine, which the loader itself refuses.
std::string shared_object_damage(int fd, long long size);

// Loads `name` from `path`, as load_module does once it has found the file: the
// file that open_module_file opened and checked, through its descriptor.
Result<const ModuleHeader*> load_module_at(const std::string& path, const ModuleName& name);

}  // namespace zeda
