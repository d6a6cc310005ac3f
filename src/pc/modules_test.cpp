// SPDX-License-Identifier: MIT
#include "pc/modules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zeda {
namespace {

const std::string kFixtures = ZEDA_FIXTURE_MODULES;
// load_module_at gets the path separately, so `file` plays no part in these tests; `entry` is the
// symbol looked up, and `what` and `package` go into the refusals.
constexpr ModuleName kName{"window.so", "zeda_window_module", "the window", "zeda"};

TEST(Modules, BuildIdentityNamesTheVersionAndABuild) {
  const std::string identity = build_identity();
  EXPECT_EQ(identity.rfind(ZEDA_VERSION " build ", 0), 0u) << identity;
  // The build id adds 16 characters: for a version 1.0.0 the prefix is 12 long, so the whole is
  // 28.
  EXPECT_EQ(identity.size(), std::string(ZEDA_VERSION " build ").size() + 16);
}

TEST(Modules, AModuleOfThisBuildIsLoaded) {
  std::string why;
  const ModuleHeader* header = load_module_at(kFixtures + "/same-build/window.so", kName, why);
  ASSERT_NE(header, nullptr) << why;
  EXPECT_STREQ(header->identity, build_identity());
}

TEST(Modules, WhatIsNoModuleOfThisBuildIsRefusedInOneLineNamingThePackage) {
  const std::string not_a_library = testing::TempDir() + "zeda-modules-text.so";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // dlopen reads it.
  std::ofstream(not_a_library) << "no shared object\n";
  struct Case {
    std::string path;
    std::string reason;
  };
  // The cases stop at different steps of load_module_at: the identity comparison, the entry
  // lookup, then dlopen itself for the last two.
  const Case cases[] = {
      {kFixtures + "/other-build/window.so",
       "is from another build (0.9.0 build 0123456789abcdef)"},
      {kFixtures + "/no-entry/window.so", "is no zeda module of it (no zeda_window_module)"},
      {not_a_library, "the window cannot load " + not_a_library + " ("},
      {kFixtures + "/nowhere/window.so", "cannot load " + kFixtures + "/nowhere/window.so"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(load_module_at(c.path, kName, why), nullptr) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find(c.path), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    const std::string ending = ": reinstall the package zeda";
    // Without this guard a shorter text would wrap the unsigned subtraction below, and substr
    // would throw instead of the test reporting it.
    ASSERT_GE(why.size(), ending.size()) << why;
    EXPECT_EQ(why.substr(why.size() - ending.size()), ending) << why;
  }
  std::filesystem::remove(not_a_library);
}

TEST(Modules, FoldersAreTheInstalledLayoutThenTheBuildTreeBesideTheProgram) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::string> folders = module_folders();
  // Two folders mean that the program's path was read; the fallback returns one, and folders[1]
  // would then be out of range.
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(std::filesystem::path(folders[0]).filename(), "zeda") << folders[0];
  EXPECT_EQ(folders[1], (program.parent_path() / "modules").string());
}

}  // namespace
}  // namespace zeda
