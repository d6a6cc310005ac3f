// SPDX-License-Identifier: MIT
#include "media/recording_switch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media/numbered_file.h"
#include "testing/host_wrapper.h"
#include "testing/memory_files.h"
#include "testing/result_support.h"
#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::bytes_of;
using testing::StringTextOut;
using testing::TempFolder;

// Drives a FileRecordingSwitch as the key and the show would: start and stop stand for key
// presses, picture feeds pages at made-up times, and no clock is read here. Results are taken
// apart by testing::split into a value and an error line, so the wording of failures is checked
// too. Two tests make recordings in a temporary folder and look at the finished files; the last
// two put an in-memory host in place first, so that a folder or a file creation can be made to
// fail.
constexpr std::int64_t kRefresh = Presenter::kRefreshNs;

// Asks the same function that start asks, so the expected names follow whichever format this build
// can record.
std::string extension() { return std::string(extension_of(key_recording_format())); }

// Each format's extension, and the format a name with it asks for, in any case.
TEST(RecordingFormat, EachFormatHasOneExtensionThatNamesItBack) {
  const struct {
    RecordingFormat format;
    std::string_view extension;
    const char* upper_name;
  } cases[] = {
      {RecordingFormat::kGif, "gif", "show.GIF"},
      {RecordingFormat::kMp4, "mp4", "show.Mp4"},
      {RecordingFormat::kWebm, "webm", "show.WEBM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extension_of(c.format), c.extension);
    EXPECT_EQ(recording_format("out/zeda-0001." + std::string(c.extension)), c.format);
    EXPECT_EQ(recording_format(c.upper_name), c.format) << c.upper_name;
  }
  // An extension that belongs to no format gives no format at all, not a default one.
  EXPECT_EQ(recording_format("show.png"), std::nullopt);
}

// Whether `bytes` are a whole file of the recording's format.
bool complete(const std::string& bytes) {
  // The prefix is tested first, which also keeps back() from being called on an empty string. A
  // GIF ends with the trailer byte 0x3b, so one cut short fails here; the other two formats are
  // checked by their opening bytes alone.
  if (extension() == "gif") return bytes.rfind("GIF89a", 0) == 0 && bytes.back() == '\x3b';
  if (extension() == "mp4") return bytes.size() > 8 && bytes.compare(4, 4, "ftyp") == 0;
  return bytes.rfind("\x1a\x45\xdf\xa3", 0) == 0;
}

// Lights a different pixel in each page, so that no two pictures of a run are alike. With from_ns
// at 81 * kRefresh and a count of 10, the last is shown at 90 * kRefresh.
void show_pictures(FileRecordingSwitch& recordings, std::int64_t from_ns, int count) {
  for (int i = 0; i < count; ++i) {
    Page page{};
    page[static_cast<std::size_t>(i)] = 12;
    recordings.picture(page, from_ns + i * kRefresh);
  }
}

TEST(FileRecordingSwitch, EachRecordingTakesTheNextFreeNameAndNoFileIsOverwritten) {
  TempFolder folder;
  StringTextOut err;
  const std::string ext = extension();
  {
    // The block closes the stream, so the text is in the file before the switch looks for a free
    // name.
    std::ofstream older(folder.file("zeda-0001." + ext));
    older << "older";
  }
  FileRecordingSwitch recordings(folder.path(), err);
  show_pictures(recordings, 0, 5);  // before the key: not recorded
  std::string error;
  EXPECT_FALSE(testing::split(recordings.stop(5 * kRefresh), error));
  EXPECT_EQ(error, "no recording is being made");

  // The switch kept the last page shown, from 4 * kRefresh, and start records it at the later of
  // that time and its own: 5 * kRefresh.
  const std::optional<std::string> first = testing::split(recordings.start(5 * kRefresh), error);
  ASSERT_TRUE(first) << error;
  EXPECT_EQ(*first, folder.file("zeda-0002." + ext));
  EXPECT_TRUE(recordings.recording());
  // Pressed again while recording, start changes nothing.
  EXPECT_EQ(testing::split(recordings.start(6 * kRefresh), error), first);
  // Fewer than the encoder queues: fed at once, in real time none is left out.
  show_pictures(recordings, 6 * kRefresh, 40);
  const std::optional<std::string> saved = testing::split(recordings.stop(46 * kRefresh), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved, first);
  EXPECT_FALSE(recordings.recording());
  EXPECT_TRUE(complete(bytes_of(*first)));
  EXPECT_EQ(bytes_of(folder.file("zeda-0001." + ext)), "older");

  // The one being made when the show ends is completed.
  const std::optional<std::string> second = testing::split(recordings.start(80 * kRefresh), error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(*second, folder.file("zeda-0003." + ext));
  show_pictures(recordings, 81 * kRefresh, 10);
  // finish drops the result of stop, so the file itself has to show that the recording was
  // completed.
  recordings.finish(100 * kRefresh);
  EXPECT_FALSE(recordings.recording());
  EXPECT_TRUE(complete(bytes_of(*second)));
  EXPECT_FALSE(recordings.any_stopped());
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{"zeda-0001." + ext, "zeda-0002." + ext, "zeda-0003." + ext}));
}

TEST(FileRecordingSwitch, TheRecordingStartsWithThePictureOnScreen) {
  // A slow playback shows nothing new for a while: the recording still holds
  // what the screen showed when the key was pressed.
  TempFolder folder;
  StringTextOut err;
  FileRecordingSwitch recordings(folder.path(), err);
  show_pictures(recordings, 0, 3);
  std::string error;
  // The last picture came at 2 * kRefresh and goes into the recording at 10 * kRefresh. Nothing
  // else is fed before stop, so that one page is all the recording has.
  ASSERT_TRUE(testing::split(recordings.start(10 * kRefresh), error)) << error;
  const std::optional<std::string> saved = testing::split(recordings.stop(80 * kRefresh), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_TRUE(complete(bytes_of(*saved)));

  // With no picture at all there is nothing to keep, and no file is left.
  FileRecordingSwitch nothing_shown(folder.path(), err);
  // start takes the second name by creating an empty file. stop finds it still empty and removes
  // it, which leaves the one saved above.
  ASSERT_TRUE(testing::split(nothing_shown.start(0), error)) << error;
  EXPECT_FALSE(testing::split(nothing_shown.stop(kRefresh), error));
  EXPECT_EQ(error, "nothing was recorded: no picture was shown");
  EXPECT_EQ(folder.names().size(), 1u);
}

TEST(FileRecordingSwitch, AFolderThatCannotTakeTheFileIsOneLine) {
  const std::string ext = extension();
  struct Case {
    const char* folder;
    std::string error;
  };
  // The first two lines come from create_numbered_file as they are. For the full folder its error
  // has no words, and start makes up the line from the first and last names.
  const Case cases[] = {
      {"/missing", "cannot create /missing/zeda-0001." + ext + ": No such file or directory"},
      {"/locked", "cannot create /locked/zeda-0001." + ext + ": Permission denied"},
      {"/full",
       "no free name for a recording: zeda-0001." + ext + " to zeda-99999." + ext + " are taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    testing::MemoryFiles files;
    // Declared after the files and before the switch, so the switch is destroyed while the
    // in-memory host is still in place.
    const HostOverride in_place(files);
    files.make_folder("/locked", 0555);
    files.make_folder("/full");
    const bool full = c.folder == std::string("/full");
    // The loop does nothing for the other folders. The width of 4 is a minimum: 1 gives 0001,
    // while 99999 keeps its five digits.
    for (int number = 1; full && number <= kLastFileNumber; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "/full/zeda-%04d.", number);
      files.put(name + ext, "");
    }
    StringTextOut err;
    FileRecordingSwitch recordings(c.folder, err);
    std::string error;
    EXPECT_FALSE(testing::split(recordings.start(0), error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(recordings.recording());
    EXPECT_EQ(files.names("/locked"), std::vector<std::string>{});
    EXPECT_EQ(files.names("/full").size(), full ? static_cast<std::size_t>(kLastFileNumber) : 0u);
    EXPECT_EQ(files.open_descriptors(), std::vector<int>{});
  }
}

// A recording that cannot start gives its name back, unless someone has written
// to the file since the name was taken.
TEST(FileRecordingSwitch, ARecordingThatCannotStartGivesItsNameBack) {
  class NoRoomBeside final : public testing::HostWrapper {
   public:
    using HostWrapper::HostWrapper;
    bool someone_writes = false;
    // The recording's own file, beside the name, cannot be made.
    Result<int> create_new_file_with_mode(const std::string&, unsigned) override {
      // Writing from inside the failing call puts the bytes there after the name was taken and
      // before give_back looks at the size.
      if (someone_writes) {
        const int fd = target().open_for_writing("/r/zeda-0001." + extension()).value();
        (void)target().write(fd, "theirs", 6);
        (void)target().close(fd);
      }
      return Error{EROFS};
    }
  };
  for (const bool someone_writes : {false, true}) {
    SCOPED_TRACE(someone_writes ? "someone wrote to it" : "nobody wrote to it");
    testing::MemoryFiles files;
    NoRoomBeside system(files);
    system.someone_writes = someone_writes;
    const HostOverride in_place(system);
    files.make_folder("/r");
    StringTextOut err;
    FileRecordingSwitch recordings("/r", err);
    std::string error;
    // give_back removes the file at size 0 and leaves it at size 6, the length of "theirs".
    EXPECT_FALSE(testing::split(recordings.start(0), error));
    const std::string name = "/r/zeda-0001." + extension();
    // Tests the start of the line and leaves the reason after it open.
    EXPECT_EQ(error.rfind("cannot record to " + name + ": ", 0), 0u) << error;
    EXPECT_FALSE(recordings.recording());
    if (someone_writes) {
      EXPECT_EQ(files.bytes(name), "theirs");
    } else {
      EXPECT_EQ(files.names("/r"), std::vector<std::string>{});
    }
    EXPECT_EQ(files.open_descriptors(), std::vector<int>{});
  }
}

}  // namespace
}  // namespace zeda
