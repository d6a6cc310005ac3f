// SPDX-License-Identifier: MIT
#include "app/run_recordings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/show_support.h"

namespace zeda {
namespace {

using testing::BlankScreen;
using testing::CallLog;
using testing::ScriptedKeys;
using testing::StringTextOut;
using testing::TempFolder;

// The batch run's show, 3456 keys on a virtual clock, with `trace` added before the
// recordings watch it (nullptr: no recordings). Returns what finish() said.
bool run_batch_show(RunRecordings* recordings, CallLog& trace) {
  BlankScreen screen;
  VirtualClock clock;
  ScriptedKeys keys;
  for (int i = 0; i < 3456; ++i) keys.keys.push_back(KeyString("x"));
  NullTextOut out;
  const std::unique_ptr<Show> show =
      make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  show->services.add_trace(&trace);
  if (recordings) recordings->watch(*show);
  show->run();
  show->services.remove_trace(&trace);
  return recordings && recordings->finish(show->presenter.clock().now_ns());
}

TEST(RunRecordings, OnlyTheWindowHasARecordingKey) {
  const struct {
    DisplayKind display;
    bool key;
  } cases[] = {
      {DisplayKind::kWindow, true},
      {DisplayKind::kTerminal, false},
      {DisplayKind::kNone, false},
  };
  for (const auto& c : cases) {
    Options options;
    options.display = c.display;
    StringTextOut err;
    const std::unique_ptr<RunRecordings> recordings = open_run_recordings(options, true, err);
    ASSERT_NE(recordings, nullptr);
    EXPECT_EQ(recordings->key_switch() != nullptr, c.key) << static_cast<int>(c.display);
    EXPECT_FALSE(recordings->finish(0));
    EXPECT_EQ(err.text(), "");
  }
}

TEST(RunRecordings, AFileThatCannotBeMadeIsOneLineAndNoRecordings) {
  const TempFolder folder;
  const std::string cases[] = {
      folder.file("missing/show.gif"),  // no such folder
      folder.file("show.txt"),          // no format of that name
  };
  for (const std::string& path : cases) {
    Options options;
    options.display = DisplayKind::kNone;
    options.record_path = path;
    StringTextOut err;
    EXPECT_EQ(open_run_recordings(options, true, err), nullptr) << path;
    const std::string start = "zeda: cannot record to " + path + ": ";
    EXPECT_EQ(err.text().substr(0, start.size()), start);
    EXPECT_EQ(err.text().find('\n'), err.text().size() - 1) << err.text();
    EXPECT_TRUE(folder.names().empty()) << path;
  }
}

// The loop is known only from the start of playback on: the recording is told of
// it, and the show's own trace still sees every call.
TEST(RunRecordings, TheLoopIsRecordedAndTheTraceSeesEveryCall) {
  CallLog alone;
  EXPECT_FALSE(run_batch_show(nullptr, alone));
  ASSERT_FALSE(alone.waits.empty());

  const TempFolder folder;
  Options options;
  options.display = DisplayKind::kNone;
  options.record_path = folder.file("loop.gif");
  options.record_loop = true;
  StringTextOut err;
  const std::unique_ptr<RunRecordings> recordings = open_run_recordings(options, true, err);
  ASSERT_NE(recordings, nullptr);
  CallLog watched;
  EXPECT_FALSE(run_batch_show(recordings.get(), watched));
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(testing::bytes_of(options.record_path).substr(0, 6), "GIF89a");
  EXPECT_EQ(watched.screens.size(), alone.screens.size());
  EXPECT_EQ(watched.copies.size(), alone.copies.size());
  EXPECT_EQ(watched.plots.size(), alone.plots.size());
  EXPECT_EQ(watched.keys.size(), alone.keys.size());
  EXPECT_EQ(watched.waits.size(), alone.waits.size());
}

}  // namespace
}  // namespace zeda
