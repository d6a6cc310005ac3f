/*
 * Runs parse_options on whole command lines and checks both results it can give: filled-in
 * options, or no options and an error text. Refused lines are compared with the full expected
 * message, accepted ones field by field. Which recording formats are accepted depends on the
 * build, so that test asks recording_format_built which outcome to expect, then checks that
 * function itself against ZEDA_VIDEO.
 */
#include "services/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeda {
namespace {

// The arguments leave out the program name, which the loop puts in front; the error is the whole
// expected message, not a part of it.
struct BadLine {
  std::vector<std::string> arguments;
  std::string error;
};

// Each refused command line gives exactly this one line.
TEST(Options, RefusedLinesGiveOneLineNamingWhatWasGiven) {
  const std::vector<BadLine> cases = {
      {{"--display", "tv"}, "--display must be window, terminal or none, not 'tv'"},
      {{"--scale", "17"}, "--scale must be a whole number from 1 to 16, not '17'"},
      {{"--scale=2x"}, "--scale must be a whole number from 1 to 16, not '2x'"},
      {{"--video-memory", "96"}, "--video-memory must be 64, 128 or 256, not '96'"},
      {{"--scale"}, "option '--scale' needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"extra"}, "unexpected argument 'extra'"},
      {{"--record="}, "--record needs a file name"},
      {{"--record", "show.avi"},
       "--record needs a name ending in .gif, .mp4 or .webm, not 'show.avi'"},
      {{"--record", "dir.mp4/show.mov"},
       "--record needs a name ending in .gif, .mp4 or .webm, not 'dir.mp4/show.mov'"},
      {{"--record", "show.mp4.part"},
       "--record needs a name ending in .gif, .mp4 or .webm, not 'show.mp4.part'"},
      // Control characters in what was given are shown, not sent to the terminal
      // (found by the fuzzer: a newline made the report two lines).
      {{"--display", "tv\nx"}, "--display must be window, terminal or none, not 'tv\\x0Ax'"},
      {{"ext\x06ra"}, "unexpected argument 'ext\\x06ra'"},
      {{"--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
      {{"--scale", "\x7f"}, "--scale must be a whole number from 1 to 16, not '\\x7F'"},
  };
  for (const BadLine& line : cases) {
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
    const ParsedOptions parsed = parse_options(arguments);
    // The expected message is printed on failure because it shows which row of the table broke.
    EXPECT_FALSE(parsed.options.has_value()) << line.error;
    EXPECT_EQ(parsed.error, line.error);
  }
}

TEST(Options, AcceptedLinesSetWhatTheyName) {
  // One line mixes both ways of giving a value, after a space and after an equals sign.
  const ParsedOptions parsed = parse_options(
      {"zeda", "--display=none", "--record", "show.gif", "--scale", "3", "--video-memory=128"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->display, DisplayKind::kNone);
  EXPECT_EQ(parsed.options->record_path, "show.gif");
  EXPECT_EQ(parsed.options->scale, 3);
  // A video memory of 128 makes 4 pages, so 32 for each.
  EXPECT_EQ(parsed.options->page_count(), 4);
  // getopt keeps state between calls; a second parse starts afresh.
  const ParsedOptions again = parse_options({"zeda", "--display", "terminal"});
  ASSERT_TRUE(again.options.has_value()) << again.error;
  EXPECT_EQ(again.options->display, DisplayKind::kTerminal);
  // 0 lies outside the accepted 1 to 16 and is what scale holds when it is not given; a 3 here
  // would be left over from the first parse.
  EXPECT_EQ(again.options->scale, 0);
}

TEST(Options, TheRecordingsFormatIsChosenByItsName) {
  struct Case {
    const char* path;
    RecordingFormat format;
  };
  // The path dir.mp4/SHOW.GIF counts as a GIF: the ending of the file name decides, in capitals or
  // not, and the directory's ending does not.
  for (const Case& c :
       {Case{"show.gif", RecordingFormat::kGif}, Case{"dir.mp4/SHOW.GIF", RecordingFormat::kGif},
        Case{"show.mp4", RecordingFormat::kMp4}, Case{"Show.Mp4", RecordingFormat::kMp4},
        Case{"show.webm", RecordingFormat::kWebm}, Case{"/tmp/a b.WEBM", RecordingFormat::kWebm}}) {
    SCOPED_TRACE(c.path);
    const ParsedOptions parsed = parse_options({"zeda", "--record", c.path});
    if (!recording_format_built(c.format)) {
      // A build without the video libraries refuses the video names in one line.
      EXPECT_FALSE(parsed.options.has_value());
      EXPECT_NE(parsed.error.find("built without video recording"), std::string::npos)
          << parsed.error;
      continue;
    }
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    EXPECT_EQ(parsed.options->record_path, c.path);
    EXPECT_EQ(parsed.options->record_format, c.format);
  }
#ifdef ZEDA_VIDEO
  // The loop above follows whatever recording_format_built answers, so the answers themselves are
  // pinned here.
  EXPECT_TRUE(recording_format_built(RecordingFormat::kMp4));
  EXPECT_TRUE(recording_format_built(RecordingFormat::kWebm));
#else
  EXPECT_FALSE(recording_format_built(RecordingFormat::kMp4));
#endif
  EXPECT_TRUE(recording_format_built(RecordingFormat::kGif));
}

}  // namespace
}  // namespace zeda
