// SPDX-License-Identifier: MIT
#include "testing/memory_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host.h"
#include "testing/fake_host.h"
#include "testing/host_wrapper.h"
#include "testing/show_support.h"

namespace zeda::testing {
namespace {

using Kind = FileStatus::Kind;

// A result as the table states it: the error's name, or what came back.
std::string said(long long result) {
  // A count, a position or a descriptor is printed as a plain number; below zero the value is a
  // negated errno, so -2 becomes "ENOENT".
  if (result >= 0) return std::to_string(result);
  const char* name = strerrorname_np(static_cast<int>(-result));
  // strerrorname_np gives null for a number it does not know, and the number is then kept
  // readable: -9999 becomes "E?9999".
  return name != nullptr ? name : "E?" + std::to_string(-result);
}

// A call's value, or its negative reason, as the system's own calls give them.
template <class T>
std::make_signed_t<T> number(const Result<T>& result) {
  // The code is turned into the signed type before the minus is taken, so that a Result of
  // std::size_t also gives -2 for code 2, and not a huge unsigned number.
  if (!result) return -static_cast<std::make_signed_t<T>>(result.error().code);
  return static_cast<std::make_signed_t<T>>(*result);
}

// A call's result as the table states it: what came back, or "0" for a success
// whose value is no number.
template <class T>
std::string said(const Result<T>& result) {
  // The test is made while compiling: number() asks for the signed form of T, which does not exist
  // for a FileStatus or a string, so that branch must not be instantiated for them.
  if constexpr (std::is_arithmetic_v<T>) {
    return said(static_cast<long>(number(result)));
  } else {
    // error_code is 0 for a success, which prints as "0"; the value itself is dropped, so a row
    // that needs it must read it separately.
    return said(-static_cast<long>(error_code(result)));
  }
}

// A call's result as the table states it: "0" for a success without a value.
std::string said(const Result<void>& result) {
  return said(-static_cast<long>(error_code(result)));
}

// The words given, in the order given (a list's elements are evaluated in turn, the
// operands of + in any order), one space between.
std::string words(std::initializer_list<std::string> parts) {
  // A space goes in only once there is text, so empty parts at the front leave no trace, while a
  // later empty one leaves its space: {"0", ""} gives "0 ".
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " ") + part;
  return text;
}

// Both kinds of device come out as "other"; the test of the device node relies on that.
std::string kind_name(Kind kind) {
  switch (kind) {
    case Kind::kRegular:
      return "file";
    case Kind::kDirectory:
      return "folder";
    case Kind::kLink:
      return "link";
    case Kind::kFifo:
      return "fifo";
    default:
      return "other";
  }
}

// What file_status finds at `path`: the kind, with a file's size and names.
std::string status(Host& system, const std::string& path, bool follow = true) {
  const Result<FileStatus> status = system.file_status(path, follow);
  if (!status) return said(status);
  const FileStatus& found = *status;
  std::string text = kind_name(found.kind);
  // Only a regular file states its size and link count: for a folder both depend on the file
  // system beneath, and one expected text could not hold in memory and on the disk.
  if (found.kind == Kind::kRegular) {
    text += " " + std::to_string(found.size) + " bytes " + std::to_string(found.links) + " names";
  }
  return text;
}

// The whole file at `path`, read through the host; the reason when it cannot be.
std::string content(Host& system, const std::string& path) {
  // A failed open gives a negative number, which becomes the returned text, so a row can expect
  // either the bytes or a reason such as "ENOENT" in the same place.
  const int fd = number(system.open_for_reading(path));
  if (fd < 0) return said(fd);
  std::string bytes;
  char buffer[64];
  // Each read starts where the bytes gathered so far end, so the descriptor's own position plays
  // no part. A file of 100 bytes takes reads of 64, 36 and 0. A failure ends the loop as the end
  // of the file does, with what was read until then.
  for (long got; (got = number(system.read_at(fd, buffer, sizeof buffer,
                                              static_cast<long long>(bytes.size())))) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  (void)system.close(fd);
  return bytes;
}

// The names come sorted with one space between, or as the reason when the folder cannot be listed.
// An empty folder gives "".
std::string listing(Host& system, const std::string& folder) {
  Result<std::vector<std::string>> listed = system.folder_names(folder);
  if (!listed) return said(-listed.error().code);
  std::vector<std::string> names = std::move(listed).value();
  std::sort(names.begin(), names.end());  // the system lists them in any order
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Writes at the descriptor's position and moves it. Gives the bytes taken, which may be fewer than
// asked when room runs out, or the negative reason.
long write_text(Host& system, int fd, const std::string& text) {
  return number(system.write(fd, text.data(), text.size()));
}

// The fixture every case starts from, in folder R:
//   file "abc" (0644), folder/inner "x", twin: a second name of folder/inner,
//   link -> file, dangling -> missing, loop -> loop, into -> folder.
void build_in_memory(MemoryFiles& files, const std::string& r) {
  // A failed ASSERT returns from this function only, which is why it is void: the failure is
  // recorded, the rest of the fixture stays unbuilt, and the caller goes on.
  ASSERT_EQ(files.make_folder(r), 0);
  ASSERT_EQ(files.put(r + "/file", "abc"), 0);
  ASSERT_EQ(files.make_folder(r + "/folder"), 0);
  ASSERT_EQ(files.put(r + "/folder/inner", "x"), 0);
  // Needs folder/inner to be there already. From here on both names count, so either one's status
  // says 2 names.
  ASSERT_EQ(files.make_hard_link(r + "/folder/inner", r + "/twin"), 0);
  // A link keeps its text as given, and a relative text is read from the folder that holds the
  // link, so "file" leads to R/file.
  ASSERT_EQ(files.make_link(r + "/link", "file"), 0);
  // The target need not exist: making the link does not look at where it leads.
  ASSERT_EQ(files.make_link(r + "/dangling", "missing"), 0);
  ASSERT_EQ(files.make_link(r + "/loop", "loop"), 0);
  ASSERT_EQ(files.make_link(r + "/into", "folder"), 0);
}

// Makes the fixture with the system's own calls and not through Host, so that the setup does not
// lean on the calls under test. R itself must be there already, unlike in memory, where the
// builder makes it.
void build_on_disk(const std::string& r) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // anything looks at the file.
  std::ofstream(r + "/file", std::ios::binary) << "abc";
  // The stream creates the file with a mode cut by the process's umask; chmod sets 0644 whatever
  // that mask is.
  ASSERT_EQ(::chmod((r + "/file").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((r + "/folder").c_str(), 0755), 0);
  std::ofstream(r + "/folder/inner", std::ios::binary) << "x";
  ASSERT_EQ(::link((r + "/folder/inner").c_str(), (r + "/twin").c_str()), 0);
  ASSERT_EQ(::symlink("file", (r + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (r + "/dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (r + "/loop").c_str()), 0);
  ASSERT_EQ(::symlink("folder", (r + "/into").c_str()), 0);
}

// One row of the table, run against both hosts. The action reports all it saw as one text, so a
// single comparison covers several calls, and it must build its paths from the folder given, which
// differs between the two.
struct Behaviour {
  const char* what;
  std::function<std::string(Host&, const std::string&)> act;  // given the folder
  std::string expected;
};

// What the system does with files, as the media code asks it, each from the fixture.
const std::vector<Behaviour>& behaviours() {
  // Built on the first call and shared by both tests. The actions capture nothing, so no state
  // passes from one run to another through them.
  static const std::vector<Behaviour> table = {
      // Status, and where a name leads.
      {"a file's status", [](Host& s, const std::string& r) { return status(s, r + "/file"); },
       "file 3 bytes 1 names"},
      {"a link followed", [](Host& s, const std::string& r) { return status(s, r + "/link"); },
       "file 3 bytes 1 names"},
      {"a link itself", [](Host& s, const std::string& r) { return status(s, r + "/link", false); },
       "link"},
      {"a free name", [](Host& s, const std::string& r) { return status(s, r + "/missing"); },
       "ENOENT"},
      {"a dangling link followed",
       [](Host& s, const std::string& r) { return status(s, r + "/dangling"); }, "ENOENT"},
      {"links that go round", [](Host& s, const std::string& r) { return status(s, r + "/loop"); },
       "ELOOP"},
      {"a file as a folder",
       [](Host& s, const std::string& r) { return status(s, r + "/file/inner"); }, "ENOTDIR"},
      {"a file with a slash", [](Host& s, const std::string& r) { return status(s, r + "/file/"); },
       "ENOTDIR"},
      {"a folder with a slash",
       [](Host& s, const std::string& r) { return status(s, r + "/folder/"); }, "folder"},
      {"up and down again",
       [](Host& s, const std::string& r) { return status(s, r + "/folder/../folder/./inner"); },
       "file 1 bytes 2 names"},
      {"through a link to a folder",
       [](Host& s, const std::string& r) { return status(s, r + "/into/inner"); },
       "file 1 bytes 2 names"},
      {"two names, one file",
       [](Host& s, const std::string& r) {
         const FileStatus a = s.file_status(r + "/twin", true).value_or(FileStatus{});
         const FileStatus b = s.file_status(r + "/folder/inner", true).value_or(FileStatus{});
         // An inode number is unique only within its device, so both must agree for two names to
         // be one file.
         return std::string(a.inode == b.inode && a.device == b.device ? "same" : "not same");
       },
       "same"},
      {"a link's text",
       [](Host& s, const std::string& r) {
         // The text comes back as it was stored, "file", and not as the full path it leads to.
         const Result<std::string> to = s.read_link(r + "/link");
         return to ? to.value() : said(-to.error().code);
       },
       "file"},
      {"a file's link text",
       [](Host& s, const std::string& r) { return said(-error_code(s.read_link(r + "/file"))); },
       "EINVAL"},
      {"a folder's names", [](Host& s, const std::string& r) { return listing(s, r + "/folder"); },
       "inner"},
      {"a file's names", [](Host& s, const std::string& r) { return listing(s, r + "/file"); },
       "ENOTDIR"},
      {"a missing folder's names",
       [](Host& s, const std::string& r) { return listing(s, r + "/missing"); }, "ENOENT"},
      // Creating only where no name is.
      {"create on a file",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/file")); },
       "EEXIST"},
      {"create on a link",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/link")); },
       "EEXIST"},
      {"create on a dangling link",
       [](Host& s, const std::string& r) {
         // The second word shows that the refused call did not follow the link and make its
         // target. The order matters: the status has to be taken after the attempt.
         return words({said(s.create_new_file(r + "/dangling")), status(s, r + "/missing")});
       },
       "EEXIST ENOENT"},
      {"create on a folder",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/folder")); },
       "EEXIST"},
      {"create in a missing folder",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/missing/new")); },
       "ENOENT"},
      {"a name too long",
       [](Host& s, const std::string& r) {
         // The limit is on one name, not on the whole path: 256 bytes are refused and 255 are
         // taken.
         const int too_long = number(s.create_new_file(r + "/" + std::string(256, 'n')));
         const int longest = number(s.create_new_file(r + "/" + std::string(255, 'n')));
         (void)s.close(longest);
         // The descriptor's number depends on what else the process has open, so a success is
         // reported as "made".
         return words({said(too_long), longest >= 0 ? "made" : said(longest)});
       },
       "ENAMETOOLONG made"},
      {"create in a file",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/file/new")); },
       "ENOTDIR"},
      {"create with the mode less the umask",
       [](Host& s, const std::string& r) {
         const int fd = number(s.create_new_file_with_mode(r + "/new", 0751));
         // Asked of the descriptor, so it tells the mode of the very file just made, without
         // another walk along the path.
         const FileStatus found = s.descriptor_status(fd).value_or(FileStatus{});
         (void)s.close(fd);
         // The mask is asked of the host, since the process's own may be anything. With 022, 0751
         // stays whole, as it has no write bit for group or others; with 077, 0700 is left. The
         // comparison prints as "1" when it holds.
         return words(
             {std::to_string(found.mode == (0751 & ~s.creation_mask())), status(s, r + "/new")});
       },
       "1 file 0 bytes 1 names"},
      // Opening.
      {"open a folder to write",
       [](Host& s, const std::string& r) { return said(s.open_for_writing(r + "/folder")); },
       "EISDIR"},
      {"open a free name to write",
       [](Host& s, const std::string& r) { return said(s.open_for_writing(r + "/missing")); },
       "ENOENT"},
      {"inspect a link",
       [](Host& s, const std::string& r) { return said(s.open_to_inspect(r + "/link")); }, "ELOOP"},
      {"written as it is, not emptied",
       [](Host& s, const std::string& r) {
         // Opened through the link, so the write lands in R/file, and the link stays a link.
         const int fd = number(s.open_for_writing(r + "/link"));
         // One byte at position 0 replaces the "a" of "abc". Had opening emptied the file, the
         // content would be "Z" alone.
         const long wrote = write_text(s, fd, "Z");
         (void)s.close(fd);
         return words({said(wrote), content(s, r + "/file")});
       },
       "1 Zbc"},
      // Descriptors and positions.
      {"positions, writes at an offset, a cut and a hole",
       [](Host& s, const std::string& r) {
         const int fd = number(s.create_new_file(r + "/new"));
         // The log gathers each call's result in order. After this write the file is "hello" and
         // the position is 5.
         std::string log = said(write_text(s, fd, "hello"));
         // A write at an offset makes the text "Jello" but leaves the position at 5, as the next
         // call confirms.
         log += " " + said(s.write_at(fd, "J", 1, 0));
         log += " " + said(s.position(fd));
         log += " " + said(s.set_position(fd, 1));
         // From position 1 this makes "JEElo" and moves the position to 3.
         log += " " + said(write_text(s, fd, "EE"));
         // The cut leaves "JE" and does not pull the position back: it stays at 3, now past the
         // end.
         log += " " + said(s.truncate(fd, 2));
         log += " " + said(s.position(fd));
         // Writing at 3 when the file ends at 2 fills the gap with a zero byte, so the file
         // becomes four bytes long.
         log += " " + said(write_text(s, fd, "x"));
         (void)s.close(fd);
         std::string bytes = content(s, r + "/new");
         // The zero byte of the hole is shown as an underscore, so that the expected text can be
         // written plainly: "JE_x".
         for (char& c : bytes) c = c == '\0' ? '_' : c;
         return words({log, bytes});
       },
       "5 1 5 1 2 0 3 1 JE_x"},
      {"read past the end",
       [](Host& s, const std::string& r) {
         const int fd = number(s.open_for_reading(r + "/file"));
         char buffer[8];
         // Offset 3 is exactly the end of "abc": the answer is 0 bytes, not an error. The read
         // leaves the position at 0, so the next one starts with the first byte.
         const long past = number(s.read_at(fd, buffer, sizeof buffer, 3));
         const long got = number(s.read(fd, buffer, 2));
         // Eight bytes are asked for and one is left, so a short count is a success.
         const long rest = number(s.read(fd, buffer, sizeof buffer));
         (void)s.close(fd);
         return words({said(past), said(got), said(rest)});
       },
       "0 2 1"},
      {"what a descriptor was not opened for",
       [](Host& s, const std::string& r) {
         const int reading = number(s.open_for_reading(r + "/file"));
         const int writing = number(s.open_for_writing(r + "/file"));
         char buffer[4];
         std::string log = said(write_text(s, reading, "no"));
         // A cut through a descriptor opened for reading fails with EINVAL, while a write through
         // the same one fails with EBADF; callers that look at the reason must expect both.
         log += " " + said(s.truncate(reading, 0));
         log += " " + said(s.read(writing, buffer, sizeof buffer));
         // The descriptor may read, so here it is the negative offset alone that is refused; the
         // same goes for the position below.
         log += " " + said(s.read_at(reading, buffer, 1, -1));
         log += " " + said(s.set_position(reading, -1));
         (void)s.close(reading);
         (void)s.close(writing);
         // Read back last to show that none of the refused calls changed the file.
         return words({log, content(s, r + "/file")});
       },
       "EBADF EINVAL EBADF EINVAL EINVAL abc"},
      {"a closed descriptor",
       [](Host& s, const std::string& r) {
         const int fd = number(s.open_for_reading(r + "/file"));
         (void)s.close(fd);
         // Nothing is opened between the two closes, so the number is still free at the second one
         // and cannot stand for another file.
         return words({said(s.close(fd)), said(s.descriptor_status(fd))});
       },
       "EBADF EBADF"},
      // The lock belongs to the open file, which its duplicates share.
      {"one lock to an open file",
       [](Host& s, const std::string& r) {
         const int first = number(s.open_for_reading(r + "/file"));
         // The link leads to the same file, but this is a second opening of it, and so a rival for
         // the lock.
         const int second = number(s.open_for_reading(r + "/link"));
         std::string log = said(s.lock_now(first));
         // Asking again through the opening that holds the lock succeeds and changes nothing.
         log += " " + said(s.lock_now(first));
         log += " " + said(s.lock_now(second));
         // The copy shares the first one's opening, lock included. Closing the first therefore
         // does not release it: the second is still refused, and the copy can ask again with
         // success.
         const int copy = number(s.duplicate(first));
         (void)s.close(first);
         log += " " + said(s.lock_now(second));
         log += " " + said(s.lock_now(copy));
         (void)s.close(copy);
         // With the copy closed, no descriptor of the first opening is left, the lock is gone, and
         // the second gets it.
         log += " " + said(s.lock_now(second));
         (void)s.close(second);
         return log;
       },
       "0 0 EAGAIN EAGAIN 0 0"},
      // Names given and taken.
      {"rename over a file",
       [](Host& s, const std::string& r) {
         // The name "file" now leads to what was folder/inner, so it reads "x". The twin still
         // counts 2 names, since one was moved and none was lost.
         return words({said(s.rename(r + "/folder/inner", r + "/file")), content(s, r + "/file"),
                       status(s, r + "/twin")});
       },
       "0 x file 1 bytes 2 names"},
      {"rename over a link replaces the link",
       [](Host& s, const std::string& r) {
         // Rename does not follow a link at its destination: the name "link" becomes the file
         // itself, and R/file, where it led, keeps "abc".
         return words({said(s.rename(r + "/twin", r + "/link")), status(s, r + "/link", false),
                       content(s, r + "/file")});
       },
       "0 file 1 bytes 2 names abc"},
      {"rename onto another name of the file",
       [](Host& s, const std::string& r) {
         // When both names already belong to one file, rename succeeds and does nothing: the twin
         // is still there, and the count stays at 2.
         return words({said(s.rename(r + "/twin", r + "/folder/inner")), status(s, r + "/twin")});
       },
       "0 file 1 bytes 2 names"},
      {"rename a file onto a folder",
       [](Host& s, const std::string& r) { return said(s.rename(r + "/file", r + "/folder")); },
       "EISDIR"},
      {"rename a folder onto a file",
       [](Host& s, const std::string& r) { return said(s.rename(r + "/folder", r + "/file")); },
       "ENOTDIR"},
      {"rename a free name",
       [](Host& s, const std::string& r) { return said(s.rename(r + "/missing", r + "/new")); },
       "ENOENT"},
      {"rename into a missing folder",
       [](Host& s, const std::string& r) {
         // A rename that fails must leave the source under its old name, which the status checks.
         return words({said(s.rename(r + "/file", r + "/missing/new")), status(s, r + "/file")});
       },
       "ENOENT file 3 bytes 1 names"},
      {"rename if free, taken",
       [](Host& s, const std::string& r) {
         return words({said(s.rename_if_free(r + "/file", r + "/folder/inner")),
                       content(s, r + "/folder/inner")});
       },
       "EEXIST x"},
      {"rename if free, taken by a dangling link",
       [](Host& s, const std::string& r) {
         // A name counts as taken by the link itself, even though following it would find nothing.
         return said(s.rename_if_free(r + "/file", r + "/dangling"));
       },
       "EEXIST"},
      {"rename if free, free",
       [](Host& s, const std::string& r) {
         return words(
             {said(s.rename_if_free(r + "/file", r + "/folder/new")), listing(s, r + "/folder")});
       },
       "0 inner new"},
      {"remove a link",
       [](Host& s, const std::string& r) {
         // The link is looked for without following, so ENOENT means the link itself is gone; the
         // file it led to is untouched.
         return words(
             {said(s.remove(r + "/link")), status(s, r + "/link", false), status(s, r + "/file")});
       },
       "0 ENOENT file 3 bytes 1 names"},
      {"remove one name of two",
       [](Host& s, const std::string& r) {
         // Removing takes away one name and lowers the count from 2 to 1; the bytes stay for the
         // name that is left.
         return words({said(s.remove(r + "/twin")), status(s, r + "/folder/inner")});
       },
       "0 file 1 bytes 1 names"},
      {"remove a folder",
       [](Host& s, const std::string& r) { return said(s.remove(r + "/folder")); }, "EISDIR"},
      {"remove a free name",
       [](Host& s, const std::string& r) { return said(s.remove(r + "/missing")); }, "ENOENT"},
      {"an open file outlives its name",
       [](Host& s, const std::string& r) {
         // The descriptor keeps the file alive after its last name is removed: its status then
         // says 0 names, and all 3 bytes can still be read.
         const int fd = number(s.open_for_reading(r + "/file"));
         (void)s.remove(r + "/file");
         const FileStatus found = s.descriptor_status(fd).value_or(FileStatus{});
         char buffer[8];
         const long got = number(s.read(fd, buffer, sizeof buffer));
         (void)s.close(fd);
         return words({said(got), std::to_string(found.links)});
       },
       "3 0"},
      {"may write", [](Host& s, const std::string& r) { return said(s.may_write(r + "/link")); },
       "0"},
      {"may write a free name",
       [](Host& s, const std::string& r) { return said(s.may_write(r + "/missing")); }, "ENOENT"},
  };
  return table;
}

TEST(MemoryFiles, BehavesAsTheSystemDoes) {
  for (const Behaviour& b : behaviours()) {
    SCOPED_TRACE(b.what);
    // Fresh files for each row, since many rows rename, remove or write, and one row's leftovers
    // would change the next one's answer.
    MemoryFiles files;
    build_in_memory(files, "/r");
    EXPECT_EQ(b.act(files, "/r"), b.expected) << "in memory";
  }
}

// The same table on the machine's own file system, in a folder of its own: the model
// is held to what the system does.
TEST(MemoryFiles, TheSystemBehavesAsTheTableSays) {
  for (const Behaviour& b : behaviours()) {
    SCOPED_TRACE(b.what);
    // A folder for each row, for the same reason as in memory. Its path is not known beforehand,
    // which is why no expected text holds a path.
    TempFolder folder;
    build_on_disk(folder.path());
    EXPECT_EQ(b.act(host(), folder.path()), b.expected) << "on the disk";
  }
}

// The user the rights are checked for (nobody), and another one.
constexpr unsigned kUser = 65534;
// Neither root nor the user, so for files of this owner the checks fall to the bits for others.
constexpr unsigned kOther = 7;

// One row of the rights table. On the disk the action runs in a child process, so the text it
// returns is all that comes back: it must not count on changing anything in the test's memory.
struct Right {
  const char* what;
  std::function<std::string(Host&, const std::string&)> act;  // given the folder
  std::string expected;
  // Only where the system keeps links in shared folders to their owners
  // (fs.protected_symlinks), as most systems do.
  bool protected_links = false;
};

// What a user who is not root may do, in folder R:
//   locked/ (the user's, 0555) with mine; closed/ (root's, 0700) with inside;
//   mine (the user's), theirs (root's), readable (another's, 0644);
//   tmp/ (root's, 01777) with mine (the user's), theirs and their-link -> R/mine
//   (another's).
const std::vector<Right>& rights() {
  static const std::vector<Right> table = {
      {"create in a folder that takes no new file",
       [](Host& s, const std::string& r) { return said(s.create_new_file(r + "/locked/new")); },
       "EACCES"},
      {"remove from it",
       [](Host& s, const std::string& r) { return said(s.remove(r + "/locked/mine")); }, "EACCES"},
      {"rename into it",
       [](Host& s, const std::string& r) { return said(s.rename(r + "/mine", r + "/locked/new")); },
       "EACCES"},
      {"a file the user may not write",
       [](Host& s, const std::string& r) {
         // The question and the opening must agree: the file is root's with 0644, which leaves
         // others only reading.
         return words({said(s.may_write(r + "/theirs")), said(s.open_for_writing(r + "/theirs"))});
       },
       "EACCES EACCES"},
      {"the user's own file",
       [](Host& s, const std::string& r) { return said(s.may_write(r + "/mine")); }, "0"},
      {"a folder that may not be searched",
       [](Host& s, const std::string& r) {
         // The file inside is the user's own, yet it cannot be reached: its folder, root's with
         // 0700, gives others no right to search it.
         return said(s.file_status(r + "/closed/inside", true));
       },
       "EACCES"},
      {"another's file in a sticky folder",
       [](Host& s, const std::string& r) { return said(s.remove(r + "/tmp/theirs")); }, "EPERM"},
      {"the user's own file there",
       [](Host& s, const std::string& r) { return said(s.remove(r + "/tmp/mine")); }, "0"},
      {"another's link in a sticky folder",
       [](Host& s, const std::string& r) {
         // The link leads to the user's own file, so the refusal comes from the rule on links in
         // sticky shared folders and not from the target's rights. Looking at the link itself is
         // allowed, and a status prints as "0".
         return words({said(s.file_status(r + "/tmp/their-link", true)),
                       said(s.file_status(r + "/tmp/their-link", false))});
       },
       "EACCES 0", true},
      {"giving a file away, or another's mode",
       [](Host& s, const std::string& r) {
         const int mine = number(s.open_for_writing(r + "/mine"));
         // Opened for reading, which 0644 grants to others: holding a descriptor is not enough to
         // change the mode of a file one does not own.
         const int theirs = number(s.open_for_reading(r + "/readable"));
         const std::string log =
             words({said(s.set_owner(mine, 0, 0)), said(s.set_owner(mine, kUser, kUser)),
                    said(s.set_mode(theirs, 0777))});
         (void)s.close(mine);
         (void)s.close(theirs);
         return log;
       },
       "EPERM 0 EPERM"},
  };
  return table;
}

void build_rights_in_memory(MemoryFiles& files, const std::string& r) {
  // Set before anything is made, because new entries belong to this user and group; only what
  // should be another's is changed afterwards.
  files.user = kUser;
  files.group = kUser;
  ASSERT_EQ(files.make_folder(r, 0777), 0);
  ASSERT_EQ(files.make_folder(r + "/locked", 0555), 0);
  // The folder has no write bit by now, and the setup is still expected to succeed: making files
  // for a test is not held to the rights that the host's calls check.
  ASSERT_EQ(files.put(r + "/locked/mine", ""), 0);
  ASSERT_EQ(files.make_folder(r + "/closed", 0700), 0);
  ASSERT_EQ(files.put(r + "/closed/inside", ""), 0);
  // Given to root after its file is in place. Only the folder changes hands; the file inside stays
  // the user's.
  ASSERT_EQ(files.change_owner(r + "/closed", 0, 0), 0);
  ASSERT_EQ(files.put(r + "/mine", ""), 0);
  ASSERT_EQ(files.put(r + "/theirs", ""), 0);
  ASSERT_EQ(files.change_owner(r + "/theirs", 0, 0), 0);
  ASSERT_EQ(files.put(r + "/readable", ""), 0);
  ASSERT_EQ(files.change_owner(r + "/readable", kOther, kOther), 0);
  ASSERT_EQ(files.make_folder(r + "/tmp", 01777), 0);
  ASSERT_EQ(files.change_owner(r + "/tmp", 0, 0), 0);
  ASSERT_EQ(files.put(r + "/tmp/mine", ""), 0);
  ASSERT_EQ(files.put(r + "/tmp/theirs", ""), 0);
  ASSERT_EQ(files.change_owner(r + "/tmp/theirs", kOther, kOther), 0);
  // The target is a full path on purpose: a relative "mine" would be read from tmp and lead to
  // tmp/mine instead.
  ASSERT_EQ(files.make_link(r + "/tmp/their-link", r + "/mine"), 0);
  // This changes the owner of the link itself; R/mine, where it leads, must stay the user's.
  ASSERT_EQ(files.change_owner(r + "/tmp/their-link", kOther, kOther), 0);
}

// The same, made by root on the disk.
void build_rights_on_disk(const std::string& r) {
  const auto file = [](const std::string& path, unsigned owner) {
    // Makes an empty file and closes it at once. The braces matter: with parentheses the line
    // would declare a stream named path.
    std::ofstream{path};
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
  };
  const auto folder = [](const std::string& path, unsigned mode, unsigned owner) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0);
    // The mode is set by chmod as the last step, so that neither the umask nor the change of owner
    // can alter it; this also carries the sticky bit of 01777.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  // Opens the temporary folder to the user nobody, who could otherwise be stopped at R itself and
  // get EACCES for the wrong reason.
  ASSERT_EQ(::chmod(r.c_str(), 0777), 0);
  folder(r + "/locked", 0755, kUser);
  file(r + "/locked/mine", kUser);
  ASSERT_EQ(::chmod((r + "/locked").c_str(), 0555), 0);
  folder(r + "/closed", 0700, 0);
  file(r + "/closed/inside", kUser);
  file(r + "/mine", kUser);
  file(r + "/theirs", 0);
  file(r + "/readable", kOther);
  folder(r + "/tmp", 01777, 0);
  file(r + "/tmp/mine", kUser);
  file(r + "/tmp/theirs", kOther);
  // Root makes the link, so it starts as root's own and has to be handed over next.
  ASSERT_EQ(::symlink((r + "/mine").c_str(), (r + "/tmp/their-link").c_str()), 0);
  // lchown acts on the link; chown would follow it and give R/mine away.
  ASSERT_EQ(::lchown((r + "/tmp/their-link").c_str(), kOther, kOther), 0);
}

// What `act` says when run by the user nobody, in a child process of its own.
std::string as_nobody(const std::function<std::string()>& act) {
  // The pipe is made before the fork so that both processes hold it: the child writes its text to
  // one end, and the test reads it from the other.
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "no pipe";
  // A process that gives up all of root's ids cannot take them back, so the change is made in a
  // child, and the test goes on as root for the next row.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    // Sent when the ids cannot be changed. It matches no expected text, so the row fails with the
    // cause in plain sight.
    std::string said = "cannot become nobody";
    // The group goes first: once the user is no longer root, the process may not change its group.
    // Real, effective and saved ids are all set, so no way back to root is left.
    if (::setresgid(kUser, kUser, kUser) == 0 && ::setresuid(kUser, kUser, kUser) == 0) {
      said = act();
    }
    // Only a write that takes the full text counts as a success for the exit status. The child
    // then leaves by _exit, which skips the exit handlers and buffered output inherited from the
    // test.
    const bool whole =
        ::write(pipe_ends[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(whole ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  std::string heard;
  char buffer[256];
  // The reading ends at 0, which comes when no write end is open any more: the parent has closed
  // its own above, and the child's goes when it exits. With the parent's still open this would
  // wait forever.
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    heard.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  ::waitpid(child, nullptr, 0);
  // Empty when the child ended before writing; no row expects an empty text, so that shows as a
  // failure.
  return heard;
}

// Whether this system keeps links in shared folders to their owners.
bool links_protected() {
  std::ifstream setting("/proc/sys/fs/protected_symlinks");
  int on = 0;
  // Where the setting is absent or cannot be read, the extraction fails and the answer is no.
  return setting >> on && on != 0;
}

TEST(MemoryFiles, TheUsersRightsAreChecked) {
  for (const Right& right : rights()) {
    SCOPED_TRACE(right.what);
    MemoryFiles files;
    build_rights_in_memory(files, "/r");
    // Every row runs here, those on protected links too: the files in memory apply that rule
    // whatever the machine's setting is.
    EXPECT_EQ(right.act(files, "/r"), right.expected) << "in memory";
  }
}

// The same table for the system, which checks a user's rights only for one who is
// not root: only root can make the files of several users for it.
TEST(MemoryFiles, TheSystemChecksTheUsersRightsAsTheTableSays) {
  // The effective user is what decides whether chown to other users will work.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make the files of several users";
  const bool protected_links = links_protected();
  for (const Right& right : rights()) {
    SCOPED_TRACE(right.what);
    // The row would get another answer on a system without the rule, so it is left out there; the
    // other rows still run.
    if (right.protected_links && !protected_links) continue;
    TempFolder folder;
    build_rights_on_disk(folder.path());
    // The action runs in the child against the folder root has just built; its changes to the
    // files are real, but its descriptors and memory end with it.
    EXPECT_EQ(as_nobody([&] { return right.act(host(), folder.path()); }), right.expected)
        << "on the disk";
    ::chmod((folder.path() + "/locked").c_str(), 0755);
  }
}

// A full disk takes what fits, then nothing; a FIFO keeps what it is given and a
// device drops it, neither with a position.
TEST(MemoryFiles, AFullDiskAFifoAndADevice) {
  MemoryFiles files;
  // Of the 5 bytes, the first write takes 3 and leaves 2, the second asks for 4 and gets those 2,
  // and the third finds none and fails.
  files.room = 5;
  const int fd = number(files.create_new_file("/full"));
  EXPECT_EQ(write_text(files, fd, "abc"), 3);
  EXPECT_EQ(write_text(files, fd, "defg"), 2);
  EXPECT_EQ(write_text(files, fd, "h"), -ENOSPC);
  // Over what is there already takes no room.
  EXPECT_EQ(number(files.write_at(fd, "AB", 2, 0)), 2);
  (void)files.close(fd);
  EXPECT_EQ(files.bytes("/full"), "ABcde");
  // The two bytes written over old ones did not lower it: only growth of the file counts against
  // the room.
  EXPECT_EQ(files.room, 0);

  ASSERT_EQ(files.make_node("/fifo", Kind::kFifo), 0);
  ASSERT_EQ(files.make_node("/null", Kind::kCharacterDevice), 0);
  const int fifo = number(files.open_for_writing("/fifo"));
  const int null = number(files.open_for_writing("/null"));
  // The room is already 0 here, and the FIFO and the device still take all they are given.
  EXPECT_EQ(write_text(files, fifo, "through"), 7);
  EXPECT_EQ(write_text(files, null, "gone"), 4);
  // Neither a position nor a write at an offset has a meaning for a FIFO, so both fail with
  // ESPIPE.
  EXPECT_EQ(number(files.position(fifo)), -ESPIPE);
  EXPECT_EQ(number(files.write_at(fifo, "x", 1, 0)), -ESPIPE);
  EXPECT_FALSE(files.is_character_device(fifo));
  EXPECT_TRUE(files.is_character_device(null));
  // Being a character device does not make it a terminal; code that tells the two apart needs both
  // answers.
  EXPECT_FALSE(files.is_terminal(null));
  // What a FIFO has kept can be read back by its path, so a test can see what was sent through it.
  EXPECT_EQ(files.bytes("/fifo"), "through");
  EXPECT_EQ(status(files, "/null"), "other");
  // The first file was closed, so its number is free again and only these two are listed, in
  // rising order. The standard three are missing because no file was placed on them.
  EXPECT_EQ(files.open_descriptors(), (std::vector<int>{fifo, null}));
}

// Descriptors are numbered as the system numbers them, the lowest free first; 0, 1
// and 2 are the process's own, unless a file is placed on one.
TEST(MemoryFiles, DescriptorsTakeTheLowestFreeNumberAndTheStandardOnesGoBeneath) {
  // Declared before the files that forward to it, so that it is destroyed after them. It keeps
  // what reaches it in written, which shows which calls went through.
  FakeHost beneath;
  MemoryFiles files(beneath);
  EXPECT_EQ(number(files.create_new_file("/a")), 3);
  EXPECT_EQ(number(files.create_new_file("/b")), 4);
  EXPECT_EQ(error_code(files.close(3)), 0);
  // The copy takes 3, just freed, and not 5. From here on 3 and 4 both stand for /b.
  EXPECT_EQ(number(files.duplicate(4)), 3);
  // A number from 3 on that is not open is answered here with EBADF and is not passed to the host
  // beneath.
  EXPECT_EQ(error_code(files.close(9)), EBADF);
  EXPECT_EQ(write_text(files, 2, "to standard error"), 17);
  EXPECT_EQ(beneath.written, "to standard error");
  // From now on writes to 1 go to the file. Its descriptor was closed earlier, but the file is
  // still found by its name.
  ASSERT_EQ(files.place(1, "/a"), 0);
  EXPECT_EQ(write_text(files, 1, "to a"), 4);
  EXPECT_EQ(files.bytes("/a"), "to a");
  // Unchanged from before, so the write to the placed descriptor did not also reach the host
  // beneath.
  EXPECT_EQ(beneath.written, "to standard error");
  // 1 is listed now that a file is placed on it; 0 and 2 still belong to the host beneath and are
  // not.
  EXPECT_EQ(files.open_descriptors(), (std::vector<int>{1, 3, 4}));
}

// A wrapper says only what it overrides: the rest is the host's beneath.
TEST(HostWrapper, OverridesAFewCallsAndForwardsTheRest) {
  class SyncFails final : public HostWrapper {
   public:
    using HostWrapper::HostWrapper;
    // Answers without calling the host beneath, which is why the count of syncs stays at 0 further
    // down.
    Result<void> sync(int) override { return Error{EIO}; }
  };
  MemoryFiles files;
  // Two wrappers deep: a call not overridden here goes to the files in memory, so the descriptor
  // made through the wrapper is one of theirs.
  SyncFails system(files);
  const int fd = number(system.create_new_file("/f"));
  EXPECT_EQ(write_text(system, fd, "kept"), 4);
  EXPECT_EQ(error_code(system.sync(fd)), EIO);
  EXPECT_EQ(files.syncs, 0);
  EXPECT_EQ(error_code(system.close(fd)), 0);
  // Asked of the files directly, to show that the forwarded write really arrived there despite the
  // failed sync.
  EXPECT_EQ(files.bytes("/f"), "kept");
  EXPECT_EQ(system.process_id(), files.pid);
}

}  // namespace
}  // namespace zeda::testing
