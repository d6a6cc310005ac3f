#include "app/options.h"

#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#endif

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zeda {
namespace {

// The options as a build with the window and the recording reads them.
ParsedOptions parse(const std::vector<std::string>& arguments) {
  return parse_options(arguments, BuildFeatures{});
}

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
      {{"--record", "-"},
       "--record cannot write to standard output ('-'), which carries the program's text; "
       "name a file (./- for a file called -)"},
      // Control characters in what was given are shown, not sent to the terminal
      // (found by the fuzzer: a newline made the report two lines).
      {{"--display", "tv\nx"}, "--display must be window, terminal or none, not 'tv\\x0Ax'"},
      {{"ext\x06ra"}, "unexpected argument 'ext\\x06ra'"},
      {{"--\x1b[2J"}, "unknown option '--\\x1B[2J'"},
      {{"--scale", "\x7f"}, "--scale must be a whole number from 1 to 16, not '\\x7F'"},
      // C1 controls too, alone (0x9B is CSI on many terminals) or as UTF-8 (U+009B);
      // readable UTF-8 stays readable.
      {{"--display",
        "\x9b"
        "2J"},
       "--display must be window, terminal or none, not '\\x9B2J'"},
      {{"--display",
        "\xc2\x9b"
        "2J"},
       "--display must be window, terminal or none, not '\\xC2\\x9B2J'"},
      {{"--display", "f\xc3\xaan\xc3\xaatre"},
       "--display must be window, terminal or none, not 'f\xc3\xaan\xc3\xaatre'"},
  };
  for (const BadLine& line : cases) {
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
    const ParsedOptions parsed = parse(arguments);
    EXPECT_FALSE(parsed.options.has_value()) << line.error;
    EXPECT_EQ(parsed.error, line.error);
  }
}

// What is no UTF-8 character is shown byte by byte; characters of every length stay.
TEST(Options, PrintableTextEscapesControlsAndBytesOfNoCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"caf\xc3\xa9.gif", "caf\xc3\xa9.gif"},                              // é, two bytes
      {"\xe2\x82\xac \xf0\x9f\x8e\x9e", "\xe2\x82\xac \xf0\x9f\x8e\x9e"},  // three and four
      {"a\x80z", "a\\x80z"},                         // a lone continuation byte
      {"\xc0\xafx", "\\xC0\\xAFx"},                  // an overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // beyond U+10FFFF
      {"\xe2\x82", "\\xE2\\x82"},                    // cut short at the end
      {"\xc3(", "\\xC3("},                           // cut short by an ASCII byte
      {"\xc2\x85", "\\xC2\\x85"},                    // U+0085, a C1 control
      {"\xc2\xa0", "\xc2\xa0"},                      // U+00A0, the first after C1
      {std::string("a\0b", 3), "a\\x00b"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(printable(text), expected) << expected;
}

TEST(Options, AcceptedLinesSetWhatTheyName) {
  const ParsedOptions parsed = parse(
      {"zeda", "--display=none", "--record", "show.gif", "--scale", "3", "--video-memory=128"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->display, DisplayKind::kNone);
  EXPECT_EQ(parsed.options->record_path, "show.gif");
  EXPECT_EQ(parsed.options->scale, 3);
  EXPECT_EQ(parsed.options->page_count(), 4);
  // getopt keeps state between calls; a second parse starts afresh.
  const ParsedOptions again = parse({"zeda", "--display", "terminal"});
  ASSERT_TRUE(again.options.has_value()) << again.error;
  EXPECT_EQ(again.options->display, DisplayKind::kTerminal);
  EXPECT_EQ(again.options->scale, 0);
}

TEST(Options, WhatTheBuildLacksIsAUsageError) {
  struct Case {
    BuildFeatures features;
    std::vector<std::string> arguments;
    std::string error;  // "" when accepted
  };
  const Case cases[] = {
      {{.window = false, .recording = true}, {"zeda"}, ""},
      {{.window = false, .recording = true},
       {"zeda", "--display", "window"},
       "this zeda was built without the window: try --display terminal"},
      {{.window = true, .recording = false},
       {"zeda", "--record", "x.gif"},
       "this zeda was built without recording: --record is not available"},
      {{.window = true, .recording = false}, {"zeda", "--display", "none"}, ""},
#ifdef ZEDA_HAVE_RECORDING
      {{.window = true, .recording = true, .video = false},
       {"zeda", "--record", "x.mp4"},
       "this zeda was built without video recording: --record takes a .gif only"},
      {{.window = true, .recording = true, .video = false},
       {"zeda", "--record", "x.WEBM"},
       "this zeda was built without video recording: --record takes a .gif only"},
      {{.window = true, .recording = true, .video = false}, {"zeda", "--record", "x.gif"}, ""},
#endif
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = parse_options(c.arguments, c.features);
    EXPECT_EQ(parsed.error, c.error);
    EXPECT_EQ(parsed.options.has_value(), c.error.empty());
  }
  // Without the window the terminal is the default display.
  EXPECT_EQ(parse_options({"zeda"}, {.window = false, .recording = false}).options->display,
            DisplayKind::kTerminal);
}

#ifdef ZEDA_HAVE_RECORDING
// The recording's format is chosen by its name; another extension is refused, in
// one line naming the three.
TEST(Options, TheRecordingsNameChoosesItsFormat) {
  struct Case {
    const char* path;
    std::optional<RecordingFormat> format;
  };
  const Case cases[] = {
      {"show.gif", RecordingFormat::kGif},
      {"dir.mp4/SHOW.GIF", RecordingFormat::kGif},
      {"show.mp4", RecordingFormat::kMp4},
      {"Show.Mp4", RecordingFormat::kMp4},
      {"show.webm", RecordingFormat::kWebm},
      {"/tmp/a b.WEBM", RecordingFormat::kWebm},
      // Without an extension, as FIFOs and devices are named: a GIF, as always.
      {"/dev/full", RecordingFormat::kGif},
      {"/tmp/show.d/fifo", RecordingFormat::kGif},
      {".mp4", RecordingFormat::kGif},
      {"show.avi", std::nullopt},
      {"show.mp4.part", std::nullopt},
      {"dir.gif/show.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(recording_format(c.path), c.format);
    const ParsedOptions parsed = parse({"zeda", "--record", c.path});
    if (c.format) {
      ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
      EXPECT_EQ(parsed.options->record_path, c.path);
    } else {
      EXPECT_FALSE(parsed.options.has_value());
      EXPECT_EQ(
          parsed.error,
          std::string("--record needs a name ending in .gif, .mp4 or .webm, not '") + c.path + "'");
    }
  }
}
#endif

}  // namespace
}  // namespace zeda
