#include "media/recording_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::bytes_of;
using testing::TempFolder;

void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool write_all(int fd, const std::string& bytes) {
  return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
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
    TempFolder folder;
    const std::string target = folder.file("show.mp4");
    if (c.older_file) put(target, "old");
    {
      RecordingFile file;
      std::string why;
      ASSERT_TRUE(file.open(target, why)) << why;
      EXPECT_FALSE(file.in_place());
      EXPECT_NE(file.written_path(), target);
      ASSERT_TRUE(write_all(file.fd(), "new"));
      // While the recording is written, the older file is there as it was.
      EXPECT_EQ(folder.names().size(), c.older_file ? 2u : 1u);
      if (c.older_file) {
        EXPECT_EQ(bytes_of(target), "old");
      }
      if (c.commit) {
        EXPECT_EQ(file.commit(), 0);
      }
    }
    EXPECT_EQ(folder.names(), c.after);
    if (c.content) {
      EXPECT_EQ(bytes_of(target), c.content);
    }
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
    const bool opened = file.open(target, why);
    ::umask(saved);
    ASSERT_TRUE(opened) << why;
    const std::string written = file.written_path();
    EXPECT_EQ(written.substr(0, written.rfind('/')), target.substr(0, target.rfind('/')));
    ASSERT_EQ(file.commit(), 0);
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
}

TEST(RecordingFile, TwoRecordingsOfOneNameDoNotShareTheirNewFile) {
  TempFolder folder;
  const std::string target = folder.file("show.webm");
  RecordingFile first, second;
  std::string why;
  ASSERT_TRUE(first.open(target, why)) << why;
  ASSERT_TRUE(second.open(target, why)) << why;
  EXPECT_NE(first.written_path(), second.written_path());
  ASSERT_TRUE(write_all(first.fd(), "first"));
  ASSERT_TRUE(write_all(second.fd(), "second"));
  EXPECT_EQ(second.commit(), 0);
  EXPECT_EQ(first.commit(), 0);
  EXPECT_EQ(bytes_of(target), "first");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.webm"});
}

TEST(RecordingFile, ALongNameStillGetsANewFileBesideIt) {
  TempFolder folder;
  const std::string target = folder.file(std::string(250, 'n') + ".gif");
  RecordingFile file;
  std::string why;
  ASSERT_TRUE(file.open(target, why)) << why;
  ASSERT_TRUE(write_all(file.fd(), "x"));
  EXPECT_EQ(file.commit(), 0);
  EXPECT_EQ(bytes_of(target), "x");
}

TEST(RecordingFile, TargetsThatCannotBeWrittenAreRefused) {
  TempFolder folder;
  ::mkdir(folder.file("folder").c_str(), 0755);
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
    std::string why;
    EXPECT_FALSE(file.open(c.target, why));
    EXPECT_EQ(why, std::strerror(c.error));
    EXPECT_EQ(file.fd(), -1);
  }
  EXPECT_EQ(folder.names(), std::vector<std::string>{"folder"});
  ::rmdir(folder.file("folder").c_str());
}

TEST(RecordingFile, AFileTheUserMayNotWriteStaysAsItWas) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write every file";
  TempFolder folder;
  const std::string target = folder.file("show.gif");
  put(target, "old");
  ::chmod(target.c_str(), 0444);
  RecordingFile file;
  std::string why;
  EXPECT_FALSE(file.open(target, why));
  EXPECT_EQ(why, std::strerror(EACCES));
  EXPECT_EQ(bytes_of(target), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.gif"});
}

TEST(RecordingFile, AFifoIsWrittenInPlace) {
  TempFolder folder;
  const std::string fifo = folder.file("show.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = bytes_of(fifo); });
  {
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(file.open(fifo, why)) << why;
    EXPECT_TRUE(file.in_place());
    EXPECT_EQ(file.written_path(), fifo);
    EXPECT_TRUE(write_all(file.fd(), "through the fifo"));
    EXPECT_EQ(file.commit(), 0);
  }
  reader.join();
  EXPECT_EQ(received, "through the fifo");
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"show.fifo"});
}

TEST(RecordingFile, ADeviceIsWrittenInPlaceAndStaysADevice) {
  // A node of its own for the null device, so that nothing outside the test is at stake.
  TempFolder folder;
  const std::string device = folder.file("null");
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  for (const bool commit : {true, false}) {
    RecordingFile file;
    std::string why;
    ASSERT_TRUE(file.open(device, why)) << why;
    EXPECT_TRUE(file.in_place());
    EXPECT_TRUE(write_all(file.fd(), "gone"));
    if (commit) {
      EXPECT_EQ(file.commit(), 0);
    }
  }
  struct stat status {};
  ASSERT_EQ(::stat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"null"});
}

}  // namespace
}  // namespace zeda
