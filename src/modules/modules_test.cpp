// SPDX-License-Identifier: MIT
#include "modules/modules.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "testing/fake_host.h"
#include "testing/result_support.h"
#include "testing/show_support.h"
#include "text/printable.h"

namespace zeda {
namespace {

// Checks which module files are loaded or refused, and the exact words of a refusal. Some tests
// run real files, the fixtures or copies of them, through the real host; the others describe
// descriptors, statuses and links in a FakeHost, which a HostOverride puts behind host() for as
// long as it lives. Three small helpers turn a Result into a plain value and a line to compare.
// The loader keeps static maps of what it has loaded, and these outlive a single test, so tests
// that need a first load take a file, an inode or a module name of their own.
const std::string kFixtures = ZEDA_FIXTURE_MODULES;
// The entry is the symbol looked up in each loaded fixture, and the last two texts begin and end
// the expected lines, so a change here changes the wording expected below.
constexpr ModuleName kName{"window.so", "zeda_window_module", "the window", "zeda"};

// The loader's answers as these tests look at them: the header or the descriptor,
// or nullptr or -1 with the line in `why`.
const ModuleHeader* load_at(const std::string& path, const ModuleName& name, std::string& why) {
  return testing::split(load_module_at(path, name), why).value_or(nullptr);
}
// load_module remembers a success by the module's file name and then answers without asking the
// host; a failure is not remembered, so it can be asked for again under another host.
const ModuleHeader* load(const ModuleName& name, std::string& why) {
  return testing::split(load_module(name), why).value_or(nullptr);
}
int open_file(const std::string& path, const ModuleName& name, std::string& why) {
  // -1 cannot be mistaken for a success, since no open descriptor is negative.
  return testing::split(open_module_file(path, name), why).value_or(-1);
}

TEST(Modules, BuildIdentityNamesTheVersionAndABuild) {
  const std::string identity = build_identity();
  // rfind with position 0 can match at the very start alone, so this is a test of the prefix.
  EXPECT_EQ(identity.rfind(ZEDA_VERSION " build ", 0), 0u) << identity;
  // The build id is checked by its length: 16 characters after the prefix, as in 0123456789abcdef.
  EXPECT_EQ(identity.size(), std::string(ZEDA_VERSION " build ").size() + 16);
}

// The real host is asked here, so the ownership checks apply to the fixtures too: a fixtures
// folder, or one above it, that its group may write makes this fail with the reason in `why`.
TEST(Modules, AModuleOfThisBuildIsLoaded) {
  std::string why;
  const ModuleHeader* header = load_at(kFixtures + "/same-build/window.so", kName, why);
  ASSERT_NE(header, nullptr) << why;
  EXPECT_STREQ(header->identity, build_identity());
}

TEST(Modules, WhatIsNoModuleOfThisBuildIsRefusedInOneLineNamingThePackage) {
  const ::zeda::testing::TempFolder folder;
  const std::string not_a_library = folder.file("zeda-modules-text.so");
  std::ofstream(not_a_library) << "no shared object\n";
  // A FIFO nobody writes to: refused without a wait for its writer.
  const std::string fifo = folder.file("fifo.so");
  // The kind of file is checked before its owner, its folders and its contents, so the line
  // expected for the FIFO is "it is no file".
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  // The cases fail at different steps. The other build's module is loaded and its entry called
  // before the identities are compared; the one without an entry is loaded but has no such symbol;
  // the text file has 17 bytes, less than an ELF header, but enough to show that the magic bytes
  // are wrong; the missing one fails when it is opened.
  const Case cases[] = {
      {kFixtures + "/other-build/window.so",
       "is from another build (0.9.0 build 0123456789abcdef)"},
      {kFixtures + "/no-entry/window.so", "is no zeda module of it (no zeda_window_module)"},
      {not_a_library, "the window cannot load " + not_a_library + " ("},
      {kFixtures + "/nowhere/window.so", "cannot load " + kFixtures + "/nowhere/window.so"},
      {fifo, "the window cannot load " + fifo + " (it is no file)"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(load_at(c.path, kName, why), nullptr) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_NE(why.find(c.path), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    const std::string ending = ": reinstall the package zeda";
    // Were the line shorter than the ending, the subtraction below would wrap round and substr
    // would throw; ASSERT leaves the test before that.
    ASSERT_GE(why.size(), ending.size()) << why;
    EXPECT_EQ(why.substr(why.size() - ending.size()), ending) << why;
  }
}

// A file that cannot be opened gives an empty string rather than an error, so a caller that
// depends on the contents has to check the size.
std::string bytes_of_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

FileStatus status_of(FileStatus::Kind kind, unsigned mode, unsigned owner) {
  FileStatus status;
  status.kind = kind;
  status.mode = mode;
  status.owner = owner;
  status.device = 8;
  // The inode is made up from the mode and owner, so two folders with equal ones share it. That
  // does no harm: the check for a replaced file compares device and inode for the module file
  // alone, not for its folders.
  status.inode = 100 + mode + owner;
  return status;
}

// Only a module that root and this user alone could have put where it is gets
// loaded: the file, its folder and every folder above it are theirs, and no one
// else may write to them, but for a sticky folder of root's above (/tmp). The
// folders are those of the file opened, wherever its name led; every name printed
// as a line may print it.
TEST(Modules, OnlyAModuleThatRootOrThisUserAloneCouldPutThereIsOpened) {
  using Kind = FileStatus::Kind;
  constexpr unsigned kUser = 1000;
  // The number is also written out in "/proc/self/fd/7" and "close 7" below, which must change
  // with it.
  constexpr int kFd = 7;
  // A folder's name with a terminal's controls in it.
  const std::string top = "/opt/z\x1b]2;t\x07";
  const std::string modules = top + "/modules";
  const std::string path = modules + "/window.so";
  const std::string module = bytes_of_file(kFixtures + "/same-build/window.so");
  // Catches a fixture that could not be read, and makes sure that the case which keeps 40 bytes
  // really cuts something off.
  ASSERT_GT(module.size(), 1000u);
  struct Case {
    const char* what;
    // Makes one change to a host in which the module and its folders are root's with mode 0755.
    // The checks stop at the first problem, from the file up to the root folder, so a single
    // change shows which check answers.
    std::function<void(testing::FakeHost&)> change;
    std::string why;  // "" when it is opened
  };
  // Stands between the problem and its remedy in the lines that say "will not load". Those that
  // say "cannot load", for no regular file or a damaged one, go straight on to the package.
  const std::string runs = ", and a module runs with the rights of whoever runs zeda): ";
  // Here the advice follows a remedy, so open_module_file drops the colon that begins it elsewhere
  // and joins it with ", or".
  const std::string reinstall = ", or reinstall the package zeda";
  const auto shown = [](const std::string& name) { return printable(name); };
  const Case cases[] = {
      {"root's alone", [](testing::FakeHost&) {}, ""},
      {"this user's alone",
       [&](testing::FakeHost& fake) {
         // The loop changes the folders and the status found by name, but the descriptor's status
         // is a separate copy, and it is the one whose owner is judged for the file. The inodes
         // stay as they were, so the file still counts as the same one.
         for (auto& [name, status] : fake.statuses) status.owner = kUser;
         fake.descriptors[kFd].owner = kUser;
       },
       ""},
      {"a sticky folder of root's above",
       [&](testing::FakeHost& fake) { fake.statuses["/opt"].mode = 01777; }, ""},
      {"another user's file", [&](testing::FakeHost& fake) { fake.descriptors[kFd].owner = 1001; },
       "the window will not load " + shown(path) + " (" + shown(path) +
           " belongs to user 1001, neither root nor this user 1000" + runs +
           "use a copy of root's or your own" + reinstall},
      {"a file its group may write",
       [&](testing::FakeHost& fake) { fake.descriptors[kFd].mode = 0775; },
       "the window will not load " + shown(path) + " (" + shown(path) +
           " can be written by its group, who could put their code in it" + runs + "chmod go-w " +
           shown(path) + reinstall},
      {"a file others may write",
       [&](testing::FakeHost& fake) { fake.descriptors[kFd].mode = 0757; },
       "the window will not load " + shown(path) + " (" + shown(path) +
           " can be written by others, who could put their code in it" + runs + "chmod go-w " +
           shown(path) + reinstall},
      {"a folder its group may write (a checkout under umask 002)",
       [&](testing::FakeHost& fake) { fake.statuses[modules].mode = 0775; },
       "the window will not load " + shown(path) + " (its folder " + shown(modules) +
           " can be written by its group, who could put their code in it" + runs + "chmod go-w " +
           shown(modules) + reinstall},
      {"another user's folder",
       [&](testing::FakeHost& fake) { fake.statuses[modules].owner = 1001; },
       "the window will not load " + shown(path) + " (its folder " + shown(modules) +
           " belongs to user 1001, neither root nor this user 1000" + runs +
           "use a copy of root's or your own" + reinstall},
      {"a world-writable folder above, not root's",
       [&](testing::FakeHost& fake) {
         // The same mode as /opt has in the accepted case above, but the exception for sticky
         // folders holds for root's alone. The owner is this user, so the ownership check passes
         // and the mode is what refuses it.
         fake.statuses[top].mode = 01777;
         fake.statuses[top].owner = kUser;
       },
       "the window will not load " + shown(path) + " (its folder " + shown(top) +
           " is a shared folder, where its group and others may put files" + runs +
           "keep the modules in a folder of their own" + reinstall},
      {"a sticky folder of root's as the module's own",
       [&](testing::FakeHost& fake) { fake.statuses[modules].mode = 01777; },
       "the window will not load " + shown(path) + " (its folder " + shown(modules) +
           " is a shared folder, where its group and others may put files" + runs +
           "keep the modules in a folder of their own" + reinstall},
      {"the root folder another user's",
       [&](testing::FakeHost& fake) { fake.statuses["/"].owner = 1001; },
       "the window will not load " + shown(path) +
           " (its folder / belongs to user 1001, neither "
           "root nor this user 1000" +
           runs + "use a copy of root's or your own" + reinstall},
      {"the name led elsewhere",
       [&](testing::FakeHost& fake) {
         // The folders walked are those of the resolved name, so /srv is examined though the
         // module was asked for under /opt. The folders under /opt stay in order, which shows that
         // the refusal comes from /srv.
         fake.links["/proc/self/fd/7"] = "/srv/window.so";
         // With the same device and inode as the descriptor, the file passes as not replaced, and
         // the check goes on to its folder.
         fake.statuses["/srv/window.so"] = fake.statuses[path];
         // No sticky bit is set, so the line is about who can write to the folder and advises
         // chmod, not the one about a shared folder.
         fake.statuses["/srv"] = status_of(Kind::kDirectory, 0777, 0);
       },
       "the window will not load " + shown(path) +
           " (its folder /srv can be written by its group "
           "and others, who could put their code in it" +
           runs + "chmod go-w /srv" + reinstall},
      {"replaced after it was opened",
       [&](testing::FakeHost& fake) { fake.statuses[path].inode += 1; },
       "the window will not load " + shown(path) + " (" + shown(path) +
           " was moved or replaced while it was checked" + runs + "try again" + reinstall},
      {"no file", [&](testing::FakeHost& fake) { fake.descriptors[kFd].kind = Kind::kFifo; },
       "the window cannot load " + shown(path) + " (it is no file): reinstall the package zeda"},
      {"cut short", [&](testing::FakeHost& fake) { fake.contents[kFd].resize(40); },
       "the window cannot load " + shown(path) +
           " (it is cut short or damaged: its 40 bytes end "
           "before its header does): reinstall the package zeda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each case, so that neither a change nor a recorded call carries over to the
    // next.
    testing::FakeHost fake;
    fake.user = kUser;
    fake.readable[path] = kFd;
    fake.descriptors[kFd] = status_of(Kind::kRegular, 0755, 0);
    fake.descriptors[kFd].size = static_cast<long long>(module.size());
    fake.contents[kFd] = module;
    fake.links["/proc/self/fd/7"] = path;
    // Copied from the descriptor so that device and inode agree; the case of the replaced file
    // changes this copy alone.
    fake.statuses[path] = fake.descriptors[kFd];
    // These are the folders the walk asks about, cut from the path one slash at a time, ending
    // with "/".
    for (const std::string& folder : {modules, top, std::string("/opt"), std::string("/")}) {
      fake.statuses[folder] = status_of(Kind::kDirectory, 0755, 0);
    }
    c.change(fake);
    // Set again after the change, because one case shortens the contents and the damage check goes
    // by the size in the descriptor's status.
    fake.descriptors[kFd].size = static_cast<long long>(fake.contents[kFd].size());
    std::string why;
    int fd = -1;
    {
      const HostOverride in_place(fake);
      fd = open_file(path, kName, why);
    }
    EXPECT_EQ(why, c.why);
    EXPECT_EQ(fd, c.why.empty() ? kFd : -1);
    // The folder's name holds an escape and a bell, so this would find a path that reached the
    // line without printable().
    EXPECT_EQ(why.find_first_of("\x1b\x07\n"), std::string::npos) << why;
    // The file refused is closed.
    const bool closed =
        std::find(fake.calls.begin(), fake.calls.end(), "close 7") != fake.calls.end();
    // An accepted descriptor is handed to the caller still open; a refused one has to be closed by
    // open_module_file, since the caller gets no number to close.
    EXPECT_EQ(closed, !c.why.empty());
  }
}

// A shared object whose header, tables or loaded segments reach past its end would
// be mapped past it, which kills the program at the first touch: every cut of a
// small one of two segments and three sections (5192 bytes) is found, at the part
// it cuts.
TEST(Modules, ASharedObjectCutShortIsFoundAtThePartItCuts) {
  using Header = ElfW(Ehdr);
  using Segment = ElfW(Phdr);
  Header header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  // The class and the segment entry size below must fit this program's word size. Otherwise
  // shared_object_damage returns "" early, leaving the file to the loader, and no cut would be
  // found.
  header.e_ident[EI_CLASS] = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
  header.e_type = ET_DYN;
  header.e_phoff = sizeof(Header);
  header.e_phnum = 2;
  header.e_phentsize = sizeof(Segment);
  // The section entries stay zero: the check multiplies their count and size but does not read
  // them. The table runs from 5000 to 5000 + 3 * 64 = 5192, the end of the file.
  header.e_shentsize = 64;
  header.e_shnum = 3;
  header.e_shoff = 5000;
  Segment first{}, second{};
  first.p_type = PT_LOAD;
  first.p_offset = 0;
  first.p_filesz = 200;
  second.p_type = PT_LOAD;
  second.p_offset = 4096;
  second.p_filesz = 100;
  std::string whole(5000 + 3 * 64, '\0');
  std::memcpy(whole.data(), &header, sizeof header);
  std::memcpy(whole.data() + sizeof header, &first, sizeof first);
  std::memcpy(whole.data() + sizeof header + sizeof first, &second, sizeof second);
  // With 64-bit types this is 64 + 2 * 56 = 176 bytes. It must stay below 200, the end of the
  // first segment, for a file cut right after the tables to fail at segment 0.
  const std::size_t tables = sizeof(Header) + 2 * sizeof(Segment);
  const std::string cut = "it is cut short or damaged: its ";
  struct Case {
    std::size_t size;
    std::string why;
  };
  // Most sizes end exactly where one part does, so that part passes and the next is named: 200
  // bytes hold segment 0 whole, 4196 hold segment 1. At 5191 bytes, 191 are left after offset
  // 5000, and 191 / 64 gives 2 entries where 3 are needed; at 5192, 192 / 64 gives 3, and nothing
  // is missing.
  const Case cases[] = {
      {0, "it is no shared object"},
      {3, "it is no shared object"},
      {40, cut + "40 bytes end before its header does"},
      {sizeof(Header),
       cut + std::to_string(sizeof(Header)) + " bytes end before its table of segments does"},
      {tables,
       cut + std::to_string(tables) + " bytes end before its segment 0 (up to byte 200) does"},
      {200, cut + "200 bytes end before its segment 1 (up to byte 4196) does"},
      {4196, cut + "4196 bytes end before its table of sections does"},
      {5191, cut + "5191 bytes end before its table of sections does"},
      {5192, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    testing::FakeHost fake;
    fake.contents[3] = whole.substr(0, c.size);
    const HostOverride in_place(fake);
    EXPECT_EQ(shared_object_damage(3, static_cast<long long>(c.size)), c.why);
  }
  // A segment's end past what a number holds is past the end too; text is none.
  Segment far = second;
  // In 64 bits this offset plus the segment's 100 bytes wraps round to 49, which would seem to lie
  // inside the file. The offset is compared with the size before anything is computed from it, so
  // the segment is still found.
  far.p_offset = ~decltype(far.p_offset){0} - 50;
  std::string wrapped = whole;
  std::memcpy(wrapped.data() + sizeof header + sizeof first, &far, sizeof far);
  testing::FakeHost fake;
  fake.contents[3] = wrapped;
  // The text is shorter than a header, so reading the header fails; its first bytes are compared
  // before that counts as a cut, so it is not called damaged.
  fake.contents[4] = "no shared object, only its words\n";
  const HostOverride in_place(fake);
  EXPECT_NE(shared_object_damage(3, 5192).find("its segment 1"), std::string::npos);
  EXPECT_EQ(shared_object_damage(4, 34), "it is no shared object");
}

// The descriptors open on the file `path`.
int descriptors_on(const std::string& path) {
  int count = 0;
  std::error_code error;
  // The error code keeps a missing /proc from throwing: the loop then has nothing to visit and the
  // count is 0. The descriptor that the iteration itself uses is on the folder, not on `path`, so
  // it is not counted.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code unreadable;
    // The link holds the file's full resolved name, so `path` must be given in that form to match.
    if (std::filesystem::read_symlink(entry.path(), unreadable) == path) ++count;
  }
  return count;
}

// The module is loaded from the descriptor its checks were made on, which stays
// open, so that its name in /proc keeps meaning that file; the same file again is
// the same module, through the same descriptor.
TEST(Modules, AModuleIsLoadedThroughTheDescriptorItWasCheckedOn) {
  const ::zeda::testing::TempFolder folder;
  const std::string copy = folder.file("window.so");
  // A copy has an inode of its own, so it is not yet among the files kept by an earlier load, and
  // its descriptors can be counted from zero.
  std::filesystem::copy_file(kFixtures + "/same-build/window.so", copy);
  std::string why;
  const ModuleHeader* first = load_at(copy, kName, why);
  ASSERT_NE(first, nullptr) << why;
  EXPECT_EQ(descriptors_on(copy), 1);
  // The second call opens and checks the file anew, finds its device and inode among those kept,
  // closes the new descriptor and loads by the first one's name. The loader knows that name, so
  // the same header comes back and the count stays at 1.
  EXPECT_EQ(load_at(copy, kName, why), first) << why;
  EXPECT_EQ(descriptors_on(copy), 1);
  // Its name now another file's: that file is opened and loaded, never taken for
  // the module loaded before under a descriptor's name of the same number.
  const std::string other = folder.file("other.so");
  // Copied under another name and then renamed over the first: copying straight onto it would
  // rewrite the very file that is loaded and mapped.
  std::filesystem::copy_file(kFixtures + "/other-build/window.so", other);
  // The first file has lost its name but is still held open, so its inode cannot be given to
  // another file, and the new one is not found among those kept.
  std::filesystem::rename(other, copy);
  EXPECT_EQ(load_at(copy, kName, why), nullptr);
  EXPECT_NE(why.find("is from another build"), std::string::npos) << why;
}

// A real module cut short is refused in words, never mapped: the program lives on.
TEST(Modules, AModuleCutShortIsRefusedInOneLine) {
  const std::string module = bytes_of_file(kFixtures + "/same-build/window.so");
  const ::zeda::testing::TempFolder folder;
  // The last size lacks a single byte. It is found because a part that is checked reaches to the
  // fixture's very end, as a section table placed last does.
  for (const std::size_t size : {std::size_t{4096}, module.size() / 2, module.size() - 1}) {
    SCOPED_TRACE(size);
    const std::string path = folder.file("cut-" + std::to_string(size) + ".so");
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before it is loaded.
    std::ofstream(path, std::ios::binary) << module.substr(0, size);
    std::string why;
    EXPECT_EQ(load_at(path, kName, why), nullptr);
    // The part that is cut depends on how the fixture is laid out, so the line is checked up to
    // "its" and again from "does", and the part between is left open.
    EXPECT_EQ(why.rfind("the window cannot load " + path + " (it is cut short or damaged: its " +
                            std::to_string(size) + " bytes end before its ",
                        0),
              0u)
        << why;
    const std::string ending = " does): reinstall the package zeda";
    ASSERT_GE(why.size(), ending.size()) << why;
    EXPECT_EQ(why.substr(why.size() - ending.size()), ending) << why;
  }
}

// The names in a line are printed as printable() shows them.
TEST(Modules, TheNamesALinePrintsAreShownPrintable) {
  const ::zeda::testing::TempFolder folder;
  const std::string odd = folder.file("a\x1b[2J\x07b");
  ASSERT_TRUE(std::filesystem::create_directory(odd));
  // The first path exists and is refused for its contents; the second fails when it is opened.
  // Both kinds of line must show the folder's name made printable.
  for (const std::string& path : {odd + "/window.so", odd + "/missing.so"}) {
    std::ofstream(odd + "/window.so") << "no shared object\n";
    std::string why;
    EXPECT_EQ(load_at(path, kName, why), nullptr);
    EXPECT_NE(why.find(printable(path)), std::string::npos) << why;
    EXPECT_EQ(why.find_first_of("\x1b\x07"), std::string::npos) << why;
  }
}

// A folder of modules that cannot be read is named as such, with its reason; a
// module in neither folder is not installed, named where it is looked for first.
TEST(Modules, AnUnreadableFolderIsNamedAndAMissingModuleIsNotInstalled) {
  // Asked of the real host, before a fake is in place. The expected lines are built from these
  // folders, so the fake below must name the same program file.
  const std::vector<std::string> folders = module_folders();
  ASSERT_EQ(folders.size(), 2u);
  // No module of this file name is loaded elsewhere in these tests, so load_module has no
  // remembered answer and must search the folders. The package differs from the other tests' to
  // show that the advice takes it from here.
  constexpr ModuleName kNowhere{"nowhere.so", "zeda_nowhere_module", "the test", "zeda-test"};
  struct Case {
    const char* what;
    int first;
    int second;
    std::string why;
  };
  // ENOENT and ENOTDIR send the search on to the next folder, while another error ends it there:
  // with EACCES in the first folder the second is not looked at. When both lack the file, the line
  // names the first.
  const Case cases[] = {
      {"the installed folder unreadable", -EACCES, -ENOENT,
       "the test cannot load " + printable(folders[0] + "/nowhere.so") + " (" +
           std::strerror(EACCES) + "): the folder " + printable(folders[0]) +
           " must be readable and searchable by this user, or reinstall the package zeda-test"},
      {"the build's folder unreadable", -ENOENT, -EACCES,
       "the test cannot load " + printable(folders[1] + "/nowhere.so") + " (" +
           std::strerror(EACCES) + "): the folder " + printable(folders[1]) +
           " must be readable and searchable by this user, or reinstall the package zeda-test"},
      {"in neither", -ENOENT, -ENOTDIR,
       "the test needs " + printable(folders[0] + "/nowhere.so") +
           ", which is not installed: install the package zeda-test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost fake;
    // Gives load_module the same two folders as computed above, so that the errors set below are
    // for the paths it asks about.
    fake.self = std::filesystem::read_symlink("/proc/self/exe").string();
    fake.status_errors[folders[0] + "/nowhere.so"] = c.first;
    fake.status_errors[folders[1] + "/nowhere.so"] = c.second;
    std::string why;
    const HostOverride in_place(fake);
    EXPECT_EQ(load(kNowhere, why), nullptr);
    EXPECT_EQ(why, c.why);
  }
}

TEST(Modules, FoldersAreTheInstalledLayoutThenTheBuildTreeBesideTheProgram) {
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
  const std::vector<std::string> folders = module_folders();
  ASSERT_EQ(folders.size(), 2u);
  // The last part of the name alone is compared, since what comes before it depends on the
  // configured layout.
  EXPECT_EQ(std::filesystem::path(folders[0]).filename(), "zeda") << folders[0];
  EXPECT_EQ(folders[1], (program.parent_path() / "modules").string());
  // The folders follow the program's file as the host gives it; without it, the
  // installed layout alone.
  testing::FakeHost fake;
  fake.self = "/opt/z/bin/zeda";
  std::vector<std::string> moved;
  std::vector<std::string> unknown;
  {
    const HostOverride in_place(fake);
    moved = module_folders();
    // module_folders asks the host at each call and keeps nothing, so the change shows at once:
    // with no program file there is nothing to resolve against, and the configured folder is the
    // sole one left.
    fake.self.clear();
    unknown = module_folders();
  }
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[1], "/opt/z/bin/modules");
  EXPECT_EQ(std::filesystem::path(moved[0]).filename(), "zeda") << moved[0];
  EXPECT_NE(moved[0], folders[0]) << "a relocated program's installed folder moves with it";
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_EQ(std::filesystem::path(unknown[0]).filename(), "zeda") << unknown[0];
}

// The file checked is handed to the loader by its descriptor's name, and the
// loader's refusal is one line naming the file as it was found, the descriptor
// closed.
TEST(Modules, TheLoaderIsGivenTheDescriptorCheckedAndItsRefusalNamesTheFile) {
  using Kind = FileStatus::Kind;
  constexpr int kFd = 7;
  const std::string path = "/opt/z/modules/window.so";
  testing::FakeHost fake;
  fake.user = 1000;
  fake.readable[path] = kFd;
  fake.contents[kFd] = bytes_of_file(kFixtures + "/same-build/window.so");
  fake.descriptors[kFd] = status_of(Kind::kRegular, 0755, 0);
  fake.descriptors[kFd].size = static_cast<long long>(fake.contents[kFd].size());
  // The files kept by load_module_at outlast a test and are known by device and inode. A pair
  // already among them would have descriptor 7 closed and an older descriptor's name given to the
  // loader.
  fake.descriptors[kFd].inode = 0x5eed;
  fake.links["/proc/self/fd/7"] = path;
  fake.statuses[path] = fake.descriptors[kFd];
  // load_module_at looks up the descriptor's name before using it; without a matching device and
  // inode here it would take /proc to be missing and load by the path instead.
  fake.statuses["/proc/self/fd/7"] = fake.descriptors[kFd];
  for (const char* folder : {"/opt/z/modules", "/opt/z", "/opt", "/"}) {
    fake.statuses[folder] = status_of(Kind::kDirectory, 0755, 0);
  }
  std::string why;
  {
    const HostOverride in_place(fake);
    EXPECT_EQ(load_at(path, kName, why), nullptr);
  }
  // The path appears twice: once as the file asked for, and once where the loader's own words had
  // the descriptor's name, which load_error replaces.
  EXPECT_EQ(why, "the window cannot load " + path + " (" + path +
                     ": the test host loads no library): reinstall the package zeda");
  const auto called = [&](const std::string& call) {
    return std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end();
  };
  EXPECT_TRUE(called("load /proc/self/fd/7"));
  // A descriptor is kept open after a successful load; this one failed, so it is closed again.
  EXPECT_TRUE(called("close 7"));
}

}  // namespace
}  // namespace zeda
