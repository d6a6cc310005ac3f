#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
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
  };
  for (const BadLine& line : cases) {
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
    const ParsedOptions parsed = parse(arguments);
    EXPECT_FALSE(parsed.options.has_value()) << line.error;
    EXPECT_EQ(parsed.error, line.error);
  }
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

}  // namespace
}  // namespace zeda
