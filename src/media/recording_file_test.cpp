// SPDX-License-Identifier: MIT
#include "media/recording_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/program_end.h"
#include "testing/fake_host.h"
#include "testing/host_wrapper.h"
#include "testing/memory_files.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::bytes_of;
using testing::MemoryFolder;
using testing::TempFolder;

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Writes `bytes` through the host, which may be the file system in memory.
// Opens `file` for `target`: true, or false with the line that refuses it in `why`.
bool open(RecordingFile& file, const std::string& target, std::string& why) {
  Result<void> opened = file.open(target);
  why = opened ? std::string() : std::move(opened).error().words;
  return opened.has_value();
}

bool write_all(int fd, const std::string& bytes) {
  const Result<std::size_t> done = host().write(fd, bytes.data(), bytes.size());
  return done && *done == bytes.size();
}

TEST(RecordingFile, TheTargetChangesOnlyWhenTheRecordingIsComplete) {
  struct Case {
    const char* name;
    bool older_file;
    bool commit;
    std::vector<std::string> after;  // the folder's names at the end
    const char* content;             // the target's at the end
  };
  const Case cases[] = {
      {"a new name, completed", false, true, {"show.mp4"}, "new"},
      {"a new name, abandoned", false, false, {}, nullptr},
      {"an older file, completed", true, true, {"show.mp4"}, "new"},
      {"an older file, abandoned", true, false, {"show.mp4"}, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFolder folder;
    const std::string target = folder.file("show.mp4");
    if (c.older_file) folder.files.put(target, "old");
    {
      RecordingFile file;
      std::string why;
      ASSERT_TRUE(open(file, target, why)) << why;
      EXPECT_FALSE(file.in_place());
      EXPECT_EQ(file.written_path(), folder.file(".show.mp4.4242.part"));
      ASSERT_TRUE(write_all(file.fd(), "new"));
      // While the recording is written, the older file is there as it was.
      EXPECT_EQ(folder.names().size(), c.older_file ? 2u : 1u);
      if (c.older_file) {
        EXPECT_EQ(folder.bytes_of(target), "old");
      }
      if (c.commit) {
        EXPECT_EQ(error_code(file.commit()), 0);
      }
    }
    EXPECT_EQ(folder.names(), c.after);
    if (c.content) {
      EXPECT_EQ(folder.bytes_of(target), c.content);
    }
  }
}

// What the commit asks, in order: the data on the disk before the name is given,
// and the lock kept until it has been. A step that fails is the commit's error,
// and leaves the older file and no new one.
TEST(RecordingFile, ACommitSyncsBeforeTheRenameAndAFailedStepLeavesTheOlderFile) {
  class Failing final : public testing::HostWrapper {
   public:
    using HostWrapper::HostWrapper;
    std::string failing;  // the call that fails, once
    std::vector<std::string> calls;
    Result<void> sync(int fd) override {
      return noted("sync", [&] { return target().sync(fd); });
    }
    Result<void> close(int fd) override {
      return noted("close", [&] { return target().close(fd); });
    }
    Result<void> rename(const std::string& from, const std::string& to) override {
      return noted("rename", [&] { return target().rename(from, to); });
    }
    Result<void> rename_if_free(const std::string& from, const std::string& to) override {
      return noted("rename if free", [&] { return target().rename_if_free(from, to); });
    }
    Result<void> remove(const std::string& path) override {
      return noted("remove", [&] { return target().remove(path); });
    }

   private:
    Result<void> noted(const std::string& call, const std::function<Result<void>()>& done) {
      calls.push_back(call);
      if (call != failing) return done();
      failing.clear();
      // A close that fails has let the descriptor go all the same.
      if (call == "close") (void)done();
      return Error{EIO};
    }
  };
  struct Case {
    const char* failing;
    bool keep;
    int error;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"", false, 0, {"sync", "close", "rename", "close"}},
      {"sync", false, EIO, {"sync", "close", "remove", "close"}},
      {"close", false, EIO, {"sync", "close", "remove", "close"}},
      {"rename", false, EIO, {"sync", "close", "rename", "remove", "close"}},
      // The older file's name is taken: the second is NAME-incomplete.
      {"", true, 0, {"sync", "close", "rename if free", "rename if free", "close"}},
      // What the disk cannot confirm is kept all the same.
      {"sync", true, 0, {"sync", "close", "rename if free", "rename if free", "close"}},
      {"rename if free", true, EIO, {"sync", "close", "rename if free", "remove", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keep ? "keep, " : "commit, ") + c.failing);
    testing::MemoryFiles files;
    Failing system(files);
    const HostOverride in_place(system);
    files.make_folder("/r");
    files.put("/r/show.mp4", "old");
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, "/r/show.mp4", why)) << why;
    ASSERT_TRUE(write_all(file.fd(), "new"));
    system.calls.clear();
    system.failing = c.failing;
    EXPECT_EQ(c.keep ? error_code(file.keep()) : error_code(file.commit()), c.error);
    EXPECT_EQ(system.calls, c.calls);
    const bool done = c.error == 0;
    EXPECT_EQ(files.bytes(c.keep && done ? "/r/show-incomplete.mp4" : "/r/show.mp4"),
              done ? "new" : "old");
    EXPECT_EQ(files.names("/r").size(), c.keep && done ? 2u : 1u);
    EXPECT_EQ(files.open_descriptors(), std::vector<int>{});
    EXPECT_EQ(files.syncs, c.failing == std::string("sync") ? 0 : 1);
  }
}

TEST(RecordingFile, TheNewFileIsBesideTheTargetWithTheUmasksMode) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    TempFolder folder;
    const std::string target = folder.file("show.gif");
    const mode_t saved = ::umask(mask);
    RecordingFile file;
    std::string why;
    const bool opened = open(file, target, why);
    ::umask(saved);
    ASSERT_TRUE(opened) << why;
    const std::string written = file.written_path();
    EXPECT_EQ(written.substr(0, written.rfind('/')), target.substr(0, target.rfind('/')));
    // While it is written it is the owner's alone, whatever the umask.
    struct stat part {};
    ASSERT_EQ(::fstat(file.fd(), &part), 0);
    EXPECT_EQ(part.st_mode & 0777, 0600u);
    ASSERT_EQ(error_code(file.commit()), 0);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(RecordingFile, TwoRecordingsOfOneNameDoNotShareTheirNewFile) {
  MemoryFolder folder;
  const std::string target = folder.file("show.webm");
  RecordingFile first, second;
  std::string why;
  ASSERT_TRUE(open(first, target, why)) << why;
  ASSERT_TRUE(open(second, target, why)) << why;
  EXPECT_EQ(first.written_path(), folder.file(".show.webm.4242.part"));
  EXPECT_EQ(second.written_path(), folder.file(".show.webm.4242-1.part"));
  ASSERT_TRUE(write_all(first.fd(), "first"));
  ASSERT_TRUE(write_all(second.fd(), "second"));
  EXPECT_EQ(error_code(second.commit()), 0);
  EXPECT_EQ(error_code(first.commit()), 0);
  EXPECT_EQ(folder.bytes_of(target), "first");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.webm"});
}

// The new file's name is the target's cut short where it would pass the longest
// name the system takes.
TEST(RecordingFile, ALongNameStillGetsANewFileBesideIt) {
  MemoryFolder folder;
  const std::string name = std::string(250, 'n') + ".gif";
  const std::string target = folder.file(name);
  RecordingFile file;
  std::string why;
  ASSERT_TRUE(open(file, target, why)) << why;
  EXPECT_EQ(file.written_path(), folder.file("." + name.substr(0, 200) + ".4242.part"));
  ASSERT_TRUE(write_all(file.fd(), "x"));
  EXPECT_EQ(error_code(file.commit()), 0);
  EXPECT_EQ(folder.bytes_of(target), "x");
}

TEST(RecordingFile, TargetsThatCannotBeWrittenAreRefused) {
  MemoryFolder folder;
  folder.files.make_folder(folder.file("folder"));
  struct Case {
    std::string target;
    int error;
  };
  const Case cases[] = {
      {"", ENOENT},
      {folder.file("missing/show.mp4"), ENOENT},
      {folder.file("folder"), EISDIR},
      {folder.file("folder/"), EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingFile file;
    const Result<void> opened = file.open(c.target);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, c.error);
    EXPECT_EQ(opened.error().words, std::strerror(c.error));
    EXPECT_EQ(file.fd(), -1);
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"folder"});
  EXPECT_EQ(folder.files.names(folder.file("folder")), std::vector<std::string>{});
}

TEST(RecordingFile, AFileTheUserMayNotWriteStaysAsItWas) {
  MemoryFolder folder;
  const std::string target = folder.file("show.gif");
  folder.files.put(target, "old", 0444);
  RecordingFile file;
  std::string why;
  EXPECT_FALSE(open(file, target, why));
  EXPECT_EQ(why, std::strerror(EACCES));
  EXPECT_EQ(folder.bytes_of(target), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.gif"});
}

TEST(RecordingFile, AFifoIsWrittenInPlace) {
  MemoryFolder folder;
  const std::string fifo = folder.file("show.fifo");
  ASSERT_EQ(folder.files.make_node(fifo, FileStatus::Kind::kFifo, 0600), 0);
  {
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, fifo, why)) << why;
    EXPECT_TRUE(file.in_place());
    EXPECT_EQ(file.written_path(), fifo);
    EXPECT_TRUE(write_all(file.fd(), "through the fifo"));
    EXPECT_EQ(error_code(file.commit()), 0);
  }
  EXPECT_EQ(folder.bytes_of(fifo), "through the fifo");
  const Result<FileStatus> found = folder.files.file_status(fifo, false);
  ASSERT_TRUE(found);
  const FileStatus& status = *found;
  EXPECT_EQ(status.kind, FileStatus::Kind::kFifo);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.fifo"});
  EXPECT_EQ(folder.files.open_descriptors(), std::vector<int>{});
}

TEST(RecordingFile, ADeviceIsWrittenInPlaceAndStaysADevice) {
  MemoryFolder folder;
  const std::string device = folder.file("null");
  ASSERT_EQ(folder.files.make_node(device, FileStatus::Kind::kCharacterDevice), 0);
  for (const bool commit : {true, false}) {
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, device, why)) << why;
    EXPECT_TRUE(file.in_place());
    EXPECT_TRUE(write_all(file.fd(), "gone"));
    if (commit) {
      EXPECT_EQ(error_code(file.commit()), 0);
    }
  }
  const Result<FileStatus> found = folder.files.file_status(device, false);
  ASSERT_TRUE(found);
  const FileStatus& status = *found;
  EXPECT_EQ(status.kind, FileStatus::Kind::kCharacterDevice);
  EXPECT_EQ(folder.names(), std::vector<std::string>{"null"});
  EXPECT_EQ(folder.files.open_descriptors(), std::vector<int>{});
}

// A process number that no process has: a child's, once it has been waited for.
pid_t gone_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(RecordingFile, ALinkIsWrittenThroughToTheFileItNames) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
    const char* real;                                        // the file that gets the data
    bool older_file;
  };
  const Case cases[] = {
      {"a relative link", {{"show.gif", "real.gif"}}, "real.gif", true},
      {"a link into another folder", {{"show.gif", "sub/real.gif"}}, "sub/real.gif", true},
      {"a link to a link",
       {{"show.gif", "sub/hop.gif"}, {"sub/hop.gif", "real.gif"}},
       "sub/real.gif",
       true},
      {"a link to a name not taken yet", {{"show.gif", "sub/new.gif"}}, "sub/new.gif", false},
      {"a link by its full name", {{"show.gif", "/r/sub/real.gif"}}, "sub/real.gif", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFolder folder;
    ASSERT_EQ(folder.files.make_folder(folder.file("sub")), 0);
    if (c.older_file) folder.files.put(folder.file(c.real), "old");
    for (const auto& [name, to] : c.links) {
      ASSERT_EQ(folder.files.make_link(folder.file(name), to), 0);
    }
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, folder.file("show.gif"), why)) << why;
    // The new file is beside the real one, so that the rename stays in its folder.
    const std::string real = folder.file(c.real);
    const std::string real_name = real.substr(real.rfind('/') + 1);
    EXPECT_EQ(file.written_path(),
              real.substr(0, real.rfind('/') + 1) + "." + real_name + ".4242.part");
    ASSERT_TRUE(write_all(file.fd(), "new"));
    ASSERT_EQ(error_code(file.commit()), 0);
    for (const auto& link : c.links) {
      const FileStatus status =
          folder.files.file_status(folder.file(link.first), false).value_or(FileStatus{});
      EXPECT_EQ(status.kind, FileStatus::Kind::kLink) << link.first << " is no longer a link";
    }
    EXPECT_EQ(folder.bytes_of(real), "new");
    EXPECT_EQ(folder.bytes_of(folder.file("show.gif")), "new");
  }
}

TEST(RecordingFile, LinksThatGoRoundAreRefused) {
  MemoryFolder folder;
  folder.files.make_link(folder.file("a.gif"), "b.gif");
  folder.files.make_link(folder.file("b.gif"), "a.gif");
  RecordingFile file;
  std::string why;
  EXPECT_FALSE(open(file, folder.file("a.gif"), why));
  EXPECT_EQ(why, std::strerror(ELOOP));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.gif", "b.gif"}));
}

// In a folder everyone writes to (/tmp), another user's link could lead the
// recording onto any file of the user who records: it is refused, as the system
// refuses to open it; the user's own link is followed, and so is one of the
// folder's owner.
TEST(RecordingFile, AnotherUsersLinkInASharedFolderIsRefused) {
  MemoryFolder folder;
  const std::string shared = folder.file("shared");
  ASSERT_EQ(folder.files.make_folder(shared, 01777), 0);
  ASSERT_EQ(folder.files.change_owner(shared, 0, 0), 0);
  const std::string victim = folder.file("own.gif");
  folder.files.put(victim, "mine");
  struct Case {
    unsigned link_owner;
    bool followed;
  };
  for (const Case c : {Case{4343, false}, Case{folder.files.user, true}, Case{0, true}}) {
    SCOPED_TRACE(c.link_owner);
    const std::string link = shared + "/show-" + std::to_string(c.link_owner) + ".gif";
    ASSERT_EQ(folder.files.make_link(link, victim), 0);
    ASSERT_EQ(folder.files.change_owner(link, c.link_owner, c.link_owner), 0);
    RecordingFile file;
    std::string why;
    EXPECT_EQ(open(file, link, why), c.followed) << why;
    if (!c.followed) {
      EXPECT_EQ(why, std::strerror(EACCES));
    }
    file.abandon();
    EXPECT_EQ(folder.bytes_of(victim), "mine");
    const FileStatus status = folder.files.file_status(link, false).value_or(FileStatus{});
    EXPECT_EQ(status.kind, FileStatus::Kind::kLink);
  }
}

// Standard output carries the program's text: a recording there would mix with it,
// and /dev/stdout, a link, would be replaced by a file for every process.
TEST(RecordingFile, TheFileOfStandardOutputIsRefused) {
  TempFolder folder;
  const std::string out = folder.file("out.gif");
  put(out, "");
  ASSERT_EQ(::symlink("out.gif", folder.file("link.gif").c_str()), 0);
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  const int fd = ::open(out.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  std::vector<std::string> refused;
  for (const std::string& target : {out, folder.file("link.gif"), std::string("/dev/stdout")}) {
    RecordingFile file;
    std::string why;
    if (open(file, target, why) ||
        why != "it is standard output, which carries the program's own text") {
      refused.push_back(target + ": " + why);
    }
  }
  // The null device takes both unharmed.
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, STDOUT_FILENO);
  ::close(null);
  RecordingFile file;
  std::string why;
  const bool null_taken = open(file, "/dev/null", why);
  file.abandon();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  EXPECT_EQ(refused, std::vector<std::string>{});
  EXPECT_TRUE(null_taken) << why;
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.gif", "out.gif"}));
}

// Any name of a file the program has open on a descriptor is refused, and the file
// keeps what it had: the descriptor's own names in /dev and /proc, and the file's.
TEST(RecordingFile, AFileTheProgramHasOpenIsRefusedByAnyName) {
  TempFolder folder;
  const std::string log = folder.file("arch.log");
  put(log, "older lines\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  const std::string number = std::to_string(fd);
  const std::string reason = "it is the file the program has open as descriptor " + number +
                             ", which would lose what it holds; record to another name";
  std::vector<std::string> wrong;
  for (const std::string& target : {"/dev/fd/" + number, "/proc/self/fd/" + number, log}) {
    RecordingFile file;
    std::string why;
    if (open(file, target, why) || why != reason) wrong.push_back(target + ": " + why);
  }
  // Standard error on a file is refused as standard error.
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(fd, STDERR_FILENO);
  for (const std::string target : {"/dev/stderr", "/proc/self/fd/2"}) {
    RecordingFile file;
    std::string why;
    if (open(file, target, why) ||
        why != "it is standard error, which carries the program's messages") {
      wrong.push_back(target + ": " + why);
    }
  }
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fd);
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(bytes_of(log), "older lines\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"arch.log"});
  // Closed, it is a file like any other.
  RecordingFile file;
  std::string why;
  EXPECT_TRUE(open(file, log, why)) << why;
}

// Which descriptor a target is open on decides the words: the standard streams by
// their names (standard output first, the file of `2>&1`), a terminal always, the
// null device never. Nothing is created, written or renamed.
TEST(RecordingFile, TheProgramsDescriptorsAreFoundOnTheFakeHost) {
  using Kind = FileStatus::Kind;
  const auto file = [](unsigned long long inode, Kind kind = Kind::kRegular) {
    FileStatus status;
    status.kind = kind;
    status.device = 8;
    status.inode = inode;
    status.links = 1;
    status.mode = 0644;
    return status;
  };
  const std::string refused = std::strerror(ENOSYS);  // the fake host's files
  struct Case {
    const char* what;
    std::vector<std::pair<int, FileStatus>> open;
    FileStatus target;
    bool terminal;
    std::string why;
  };
  const Case cases[] = {
      {"standard error",
       {{0, file(1)}, {1, file(2)}, {2, file(3)}},
       file(3),
       false,
       "it is standard error, which carries the program's messages"},
      {"standard input",
       {{0, file(3)}, {1, file(2)}},
       file(3),
       false,
       "it is standard input, which the program reads"},
      {"2>&1",
       {{0, file(1)}, {1, file(3)}, {2, file(3)}},
       file(3),
       false,
       "it is standard output, which carries the program's own text"},
      {"descriptor 7",
       {{1, file(2)}, {7, file(3)}, {9, file(3)}},
       file(3),
       false,
       "it is the file the program has open as descriptor 7, which would lose what it holds; "
       "record to another name"},
      {"the terminal",
       {{0, file(5, Kind::kCharacterDevice)}, {2, file(5, Kind::kCharacterDevice)}},
       file(5, Kind::kCharacterDevice),
       true,
       "it is standard error, which carries the program's messages"},
      // Opened in place (which the fake host refuses).
      {"the null device",
       {{1, file(5, Kind::kCharacterDevice)}},
       file(5, Kind::kCharacterDevice),
       false,
       refused},
      // Same inode, another device: another file, which goes on to be written.
      {"another file",
       {{1,
         [&] {
           FileStatus other = file(3);
           other.device = 9;
           return other;
         }()}},
       file(3),
       false,
       refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost fake;
    fake.terminal = c.terminal;
    for (const auto& [fd, status] : c.open) fake.descriptors[fd] = status;
    fake.statuses["/dev/fd/3"] = c.target;
    RecordingFile recording;
    std::string why;
    bool opened = false;
    {
      const HostOverride in_place(fake);
      opened = open(recording, "/dev/fd/3", why);
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(why, c.why);
    for (const std::string& call : fake.calls) {
      for (const char* changes : {"create", "rename", "remove", "set mode", "truncate"}) {
        EXPECT_NE(call.rfind(changes, 0), 0u) << call;
      }
    }
  }
}

TEST(RecordingFile, TheReplacedFilesModeAndOwnerAreKept) {
  struct Case {
    mode_t older_mode;
    mode_t mask;
    mode_t while_written;  // only the owner's, and readable back by the owner
  };
  const Case cases[] = {
      {0600, 022, 0600}, {0640, 077, 0600}, {0755, 022, 0700},  {0604, 0, 0600},
      {0220, 022, 0600}, {0200, 0, 0600},   {0660, 0277, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.older_mode);
    TempFolder folder;
    const std::string target = folder.file("show.mp4");
    put(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), c.older_mode), 0);
    // Only a process that may give files away can keep another owner.
    const bool give_away = ::geteuid() == 0;
    if (give_away) {
      ASSERT_EQ(::chown(target.c_str(), 4242, 4343), 0);
    }
    const mode_t saved = ::umask(c.mask);
    RecordingFile file;
    std::string why;
    const bool opened = open(file, target, why);
    ::umask(saved);
    ASSERT_TRUE(opened) << why;
    // While it is written a private file's recording is never readable by others,
    // and its writer can read it back (as an MP4's index is moved to the front).
    struct stat status {};
    ASSERT_EQ(::fstat(file.fd(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.while_written);
    EXPECT_EQ(status.st_uid, ::geteuid());
    ASSERT_TRUE(write_all(file.fd(), "new"));
    EXPECT_EQ(bytes_of(file.written_path()), "new");
    ASSERT_EQ(error_code(file.commit()), 0);
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, c.older_mode);
    if (give_away) {
      EXPECT_EQ(status.st_uid, 4242u);
      EXPECT_EQ(status.st_gid, 4343u);
    }
  }
}

// A name of a file with more than one: the rename would give this name the
// recording and leave the others with the older data.
TEST(RecordingFile, AFileWithOtherNamesIsRefused) {
  MemoryFolder folder;
  const std::string target = folder.file("show.gif");
  folder.files.put(target, "old");
  ASSERT_EQ(folder.files.make_hard_link(target, folder.file("other.gif")), 0);
  ASSERT_EQ(folder.files.make_link(folder.file("link.gif"), "show.gif"), 0);
  for (const std::string& given : {target, folder.file("other.gif"), folder.file("link.gif")}) {
    SCOPED_TRACE(given);
    RecordingFile file;
    std::string why;
    EXPECT_FALSE(open(file, given, why));
    EXPECT_EQ(why, "it has other names (hard links); record to another name");
    EXPECT_EQ(file.fd(), -1);
  }
  EXPECT_EQ(folder.bytes_of(target), "old");
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"link.gif", "other.gif", "show.gif"}));
}

TEST(RecordingFile, AFolderThatTakesNoNewFileIsNamed) {
  MemoryFolder folder;
  // A control character in the folder's name is shown as every line shows it.
  const std::string locked = folder.file("locked\x1b");
  ASSERT_EQ(folder.files.make_folder(locked, 0555), 0);
  const std::string target = locked + "/show.gif";
  folder.files.put(target, "old", 0666);
  RecordingFile file;
  std::string why;
  EXPECT_FALSE(open(file, target, why));
  EXPECT_EQ(why, "its folder /r/locked\\x1B takes no new file (" +
                     std::string(std::strerror(EACCES)) + ")");
  EXPECT_EQ(folder.bytes_of(target), "old");
  EXPECT_EQ(folder.files.names(locked), std::vector<std::string>{"show.gif"});
}

TEST(RecordingFile, NewFilesOfKilledRecordingsOfTheNameAreRemoved) {
  MemoryFolder folder;
  folder.files.running = {77};
  const std::string gone = "99";
  const std::string alive = "77";
  const std::vector<std::string> stale = {".show.gif." + gone + ".part",
                                          ".show.gif." + gone + "-3.part"};
  const std::vector<std::string> kept = {
      ".show.gif." + alive + ".part",  // its process is still there
      ".show.gif.4242-1.part",         // this process's own
      ".other.gif." + gone + ".part",  // another name's
      ".show.gif.x" + gone + ".part",  // not a process number
      "show.gif." + gone + ".part",    // not hidden: the user's own
      ".show.gif." + gone + ".partial",
  };
  for (const std::string& name : stale) folder.files.put(folder.file(name), "stale");
  for (const std::string& name : kept) folder.files.put(folder.file(name), "kept");
  RecordingFile file;
  std::string why;
  ASSERT_TRUE(open(file, folder.file("show.gif"), why)) << why;
  EXPECT_EQ(file.written_path(), folder.file(".show.gif.4242.part"));
  std::vector<std::string> expected = kept;
  expected.push_back(".show.gif.4242.part");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder.names(), expected);
}

// Whether a lock on the file at `path` can be taken at once, by a descriptor of
// its own as another process would.
bool lockable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return locked;
}

TEST(RecordingFile, TheNewFileIsLockedUntilItHasItsName) {
  for (const bool older_file : {false, true}) {
    SCOPED_TRACE(older_file ? "an older file" : "a new name");
    TempFolder folder;
    const std::string target = folder.file("show.gif");
    if (older_file) put(target, "old");
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, target, why)) << why;
    EXPECT_FALSE(lockable(file.written_path()));
    ASSERT_EQ(error_code(file.commit()), 0);
    EXPECT_TRUE(lockable(target));
  }
}

// A process number of another PID namespace, or another machine sharing the folder,
// may be no process here: the lock its recording holds keeps its file.
TEST(RecordingFile, ANewFileStillLockedIsKeptWhateverItsProcessNumber) {
  TempFolder folder;
  const std::string target = folder.file("show.gif");
  RecordingFile elsewhere;
  std::string why;
  ASSERT_TRUE(open(elsewhere, target, why)) << why;
  // The same file under the name a recording of a process unknown here gives it.
  const std::string foreign = folder.file(".show.gif." + std::to_string(gone_process()) + ".part");
  ASSERT_EQ(::link(elsewhere.written_path().c_str(), foreign.c_str()), 0);
  RecordingFile here;
  ASSERT_TRUE(open(here, target, why)) << why;
  EXPECT_EQ(folder.names().size(), 3u);
  EXPECT_EQ(bytes_of(foreign), "");
  here.abandon();
  elsewhere.abandon();
  // Once nothing holds it, the next recording of the name removes it.
  RecordingFile next;
  ASSERT_TRUE(open(next, target, why)) << why;
  const std::string written = next.written_path();
  EXPECT_EQ(folder.names(), std::vector<std::string>{written.substr(written.rfind('/') + 1)});
}

TEST(RecordingFile, AnIncompleteRecordingIsKeptBesideAnOlderFile) {
  struct Case {
    const char* name;
    std::vector<std::string> taken;  // names in the folder before
    const char* kept;
  };
  const Case cases[] = {
      {"a new name", {}, "show.gif"},
      {"an older file", {"show.gif"}, "show-incomplete.gif"},
      {"an older incomplete one too", {"show.gif", "show-incomplete.gif"}, "show-incomplete-2.gif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFolder folder;
    folder.files.umask = 027;
    for (const std::string& name : c.taken) {
      folder.files.put(folder.file(name), "old " + name, 0640);
    }
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(open(file, folder.file("show.gif"), why)) << why;
    ASSERT_TRUE(write_all(file.fd(), "part"));
    const Result<std::string> keeping = file.keep();
    ASSERT_TRUE(keeping) << keeping.error().words;
    const std::string& kept = *keeping;
    EXPECT_EQ(kept, folder.file(c.kept));
    EXPECT_EQ(folder.bytes_of(kept), "part");
    // No longer the owner's alone: the usual mode, 0666 less the umask, which the
    // older files have too.
    const Result<FileStatus> found = folder.files.file_status(kept, true);
    ASSERT_TRUE(found);
    const FileStatus& status = *found;
    EXPECT_EQ(status.mode, 0640u);
    for (const std::string& name : c.taken) {
      EXPECT_EQ(folder.bytes_of(folder.file(name)), "old " + name);
    }
    EXPECT_EQ(folder.names().size(), c.taken.size() + 1);
  }
}

TEST(RecordingFile, IncompleteNames) {
  struct Case {
    const char* target;
    int attempt;
    const char* kept;
  };
  const Case cases[] = {
      {"show.gif", 1, "show-incomplete.gif"},
      {"a/b/show.webm", 1, "a/b/show-incomplete.webm"},
      {"show.tar.mp4", 2, "show.tar-incomplete-2.mp4"},
      {"fifo", 1, "fifo-incomplete"},
      {"dir/.hidden", 3, "dir/.hidden-incomplete-3"},
      {"a.b/plain", 1, "a.b/plain-incomplete"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(incomplete_name(c.target, c.attempt), c.kept) << c.target;
  }
}

// Everything the file asks of the system goes through the host: one that refuses
// leaves no file behind and gives its reason.
TEST(RecordingFile, AHostThatRefusesFilesStartsNoRecording) {
  TempFolder folder;
  const std::string target = folder.file("show.gif");
  testing::FakeHost fake;
  RecordingFile file;
  std::string why;
  bool opened = false;
  {
    const HostOverride in_place(fake);
    opened = open(file, target, why);
  }
  EXPECT_FALSE(opened);
  EXPECT_EQ(why, std::strerror(ENOSYS));
  EXPECT_EQ(file.fd(), -1);
  EXPECT_EQ(fake.calls, std::vector<std::string>{"status " + target});
  EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

void on_test_signal(int) {}

// A FIFO nobody opens holds the start; a signal that asks for the end ends the wait
// in words, and one that does not lets it go on.
TEST(RecordingFile, AFifoWithoutAReaderWaitsUntilTheEndIsAsked) {
  TempFolder folder;
  const std::string fifo = folder.file("show.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction handler {
  }, saved{};
  handler.sa_handler = on_test_signal;
  sigemptyset(&handler.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &handler, &saved), 0);
  const pthread_t opener = ::pthread_self();
  for (const bool end : {false, true}) {
    SCOPED_TRACE(end ? "an end asked for" : "a signal only");
    std::string received;
    std::atomic<bool> returned{false};
    std::thread other([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (end) {
        request_end();
        // Until the opener is back: a signal that comes before its open() begins
        // cuts nothing short.
        while (!returned) {
          ::pthread_kill(opener, SIGUSR1);
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      } else {
        ::pthread_kill(opener, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        received = bytes_of(fifo);
      }
    });
    RecordingFile file;
    std::string why;
    const bool opened = open(file, fifo, why);
    returned = true;
    if (opened) {
      EXPECT_TRUE(write_all(file.fd(), "late"));
      EXPECT_EQ(error_code(file.commit()), 0);
    }
    other.join();
    clear_end_request();
    EXPECT_EQ(opened, !end);
    if (end) {
      EXPECT_EQ(why, "no reader opened it before the end was asked for");
    } else {
      EXPECT_EQ(received, "late");
    }
  }
  ::sigaction(SIGUSR1, &saved, nullptr);
}

// An end asked for just before the start, whose signal no wait was there to take,
// still ends it: the FIFO is not waited on.
TEST(RecordingFile, AnEndAskedBeforeAFifoIsOpenedIsNotLost) {
  TempFolder folder;
  const std::string fifo = folder.file("show.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::mutex lock;
  std::condition_variable changed;
  bool returned = false;
  bool rescued = false;
  // Should the open wait after all, a reader comes to end the wait, and the test fails.
  // An open that does not wait is back at once; the bound is only for one that does,
  // and is generous for a loaded machine.
  std::thread rescuer([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (changed.wait_for(hold, std::chrono::seconds(60), [&] { return returned; })) return;
    rescued = true;
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    changed.wait(hold, [&] { return returned; });
    if (reader >= 0) ::close(reader);
  });
  request_end();
  RecordingFile file;
  std::string why;
  const bool opened = open(file, fifo, why);
  clear_end_request();
  {
    std::lock_guard<std::mutex> hold(lock);
    returned = true;
  }
  changed.notify_all();
  rescuer.join();
  file.abandon();
  EXPECT_FALSE(rescued);
  EXPECT_FALSE(opened);
  EXPECT_EQ(why, "no reader opened it before the end was asked for");
}

}  // namespace
}  // namespace zeda
