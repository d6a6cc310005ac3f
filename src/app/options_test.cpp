// SPDX-License-Identifier: MIT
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
  // BuildFeatures{} takes its member defaults, all true, whatever this binary was built with.
  // Results therefore do not depend on kBuiltFeatures, but checks inside ZEDA_HAVE_RECORDING
  // blocks still exist only when that macro is set.
  return parse_options(arguments, BuildFeatures{});
}

// arguments leaves out the program name; the loop adds it.
struct BadLine {
  std::vector<std::string> arguments;
  std::string error;
};

// Each refused command line gives exactly this one line.
TEST(Options, RefusedLinesGiveOneLineNamingWhatWasGiven) {
  // The rows cover the separate ways to fail: a reader refusing a value, getopt finding no value
  // or no such option, and a leftover word. In the byte cases a literal is split after \x9b
  // because a hexadecimal escape swallows following hexadecimal digits, and the 2 of "2J" would
  // become part of it.
  const std::vector<BadLine> cases = {
      {{"--display", "tv"}, "--display must be window, terminal or none, not 'tv'"},
      {{"--scale", "17"}, "--scale must be a whole number from 1 to 16, not '17'"},
      {{"--scale=2x"}, "--scale must be a whole number from 1 to 16, not '2x'"},
      {{"--video-memory", "96"}, "--video-memory must be 64, 128 or 256, not '96'"},
      {{"--terminal-graphics", "iterm"},
       "--terminal-graphics must be auto, sixel, kitty or text, not 'iterm'"},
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
    // getopt starts at index 1, so without a program name in front the first real argument would
    // be skipped.
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), line.arguments.begin(), line.arguments.end());
    const ParsedOptions parsed = parse(arguments);
    // A refused line must leave no options at all, so a caller cannot go on with half-read ones.
    // The expected error is printed to tell which row failed.
    EXPECT_FALSE(parsed.options.has_value()) << line.error;
    EXPECT_EQ(parsed.error, line.error);
  }
}

TEST(Options, AcceptedLinesSetWhatTheyName) {
  // Mixes values attached with '=' and values in the next word; both forms must reach the readers
  // alike.
  const ParsedOptions parsed = parse(
      {"zeda", "--display=none", "--record", "show.gif", "--scale", "3", "--video-memory=128"});
  // ASSERT rather than EXPECT, because the lines below dereference the optional, which is
  // undefined when it is empty.
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  EXPECT_EQ(parsed.options->display, DisplayKind::kNone);
  EXPECT_EQ(parsed.options->record_path, "show.gif");
  EXPECT_EQ(parsed.options->scale, 3);
  // 128 KiB at 32 KiB a page gives 4, where the default 256 would give 8.
  EXPECT_EQ(parsed.options->page_count(), 4);
  // getopt keeps state between calls; a second parse starts afresh.
  const ParsedOptions again = parse({"zeda", "--display", "terminal"});
  ASSERT_TRUE(again.options.has_value()) << again.error;
  EXPECT_EQ(again.options->display, DisplayKind::kTerminal);
  // Back at the default 0, so the scale of 3 from the first parse has not carried over.
  EXPECT_EQ(again.options->scale, 0);
  EXPECT_TRUE(again.options->display_given);
  // Without --display the best screen is chosen at start; --display window insists.
  const ParsedOptions plain = parse({"zeda"});
  ASSERT_TRUE(plain.options.has_value()) << plain.error;
  // This line and --display window below give the same display value; display_given is the one
  // field that tells them apart.
  EXPECT_FALSE(plain.options->display_given);
  const ParsedOptions window = parse({"zeda", "--display", "window"});
  ASSERT_TRUE(window.options.has_value()) << window.error;
  EXPECT_TRUE(window.options->display_given);
  // The second parse did not name --terminal-graphics, so this checks the default rather than the
  // "auto" word, which the table below covers.
  EXPECT_EQ(again.options->terminal_graphics, GraphicsChoice::kAuto);
  const std::pair<const char*, GraphicsChoice> choices[] = {{"auto", GraphicsChoice::kAuto},
                                                            {"sixel", GraphicsChoice::kSixel},
                                                            {"kitty", GraphicsChoice::kKitty},
                                                            {"text", GraphicsChoice::kText}};
  // A fresh parse for each word checks the mapping from spelling to enum value on its own, with no
  // earlier choice left in place.
  for (const auto& [name, choice] : choices) {
    const ParsedOptions chosen = parse({"zeda", "--display=terminal", "--terminal-graphics", name});
    ASSERT_TRUE(chosen.options.has_value()) << chosen.error;
    EXPECT_EQ(chosen.options->terminal_graphics, choice) << name;
  }
}

TEST(Options, WhatTheBuildLacksIsAUsageError) {
  // arguments includes the program name here, since the rows go straight to parse_options.
  struct Case {
    BuildFeatures features;
    std::vector<std::string> arguments;
    std::string error;  // "" when accepted
  };
  // Members not named in the braces keep their default of true, so rows without .video describe a
  // build that has video. The first row passes although Options defaults to the window, because
  // the parser switches the default to the terminal; asking for the window by name fails. x.WEBM
  // shows that a capital extension is still recognised as a video.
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
  // parse is not used, as it would replace the row's features with a full build.
  for (const Case& c : cases) {
    const ParsedOptions parsed = parse_options(c.arguments, c.features);
    EXPECT_EQ(parsed.error, c.error);
    // Checks that exactly one of the two results is filled: options with an empty error, or an
    // error without options.
    EXPECT_EQ(parsed.options.has_value(), c.error.empty());
  }
  // Without the window the terminal is the default display.
  EXPECT_EQ(parse_options({"zeda"}, {.window = false, .recording = false}).options->display,
            DisplayKind::kTerminal);
}

// The screensaver's window: its number as xwininfo or the screensaver writes it; and
// what cannot go with it.
TEST(Options, TheScreensaversWindowAndWhatItTakes) {
  // window defaults to empty, so refused rows can leave it out; an accepted --root row is empty as
  // well, because --root sets a flag and no number.
  struct Case {
    std::vector<std::string> arguments;
    std::string error;                         // "" when accepted
    std::optional<unsigned long> window = {};  // when accepted
  };
  // The numbers sit at the edges of the rule: 0x1fffffff is the highest accepted and 0x20000000 is
  // one above it, while 0 is refused. 0x1a00003 and 27262979 are the same window in two notations.
  // "12 " fails for its trailing space, since the whole text must be a number. The later rows take
  // the conflicts one at a time, so each expected message has a single cause.
  const std::vector<Case> cases = {
      {{"--window-id", "0x1a00003"}, "", 0x1a00003ul},
      {{"--window-id=0X1A00003"}, "", 0x1a00003ul},
      {{"--window-id", "27262979"}, "", 27262979ul},
      {{"--window-id", "0x1fffffff", "--playback-seconds", "5"}, "", 0x1ffffffful},
      {{"--root", "--display", "window", "--video-memory", "128"}, "", std::nullopt},
      {{"--window-id", "0"},
       "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '0'"},
      {{"--window-id", "0x20000000"},
       "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '0x20000000'"},
      {{"--window-id", "0x"},
       "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '0x'"},
      {{"--window-id", "-5"},
       "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '-5'"},
      {{"--window-id", "12 "},
       "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '12 '"},
      {{"--root", "--playback-seconds", "0"},
       "--playback-seconds must be a whole number from 1 to 86400, not '0'"},
      {{"--root", "--playback-seconds", "86401"},
       "--playback-seconds must be a whole number from 1 to 86400, not '86401'"},
      {{"--playback-seconds", "5"},
       "--playback-seconds is for the screensaver (--window-id or --root)"},
      {{"--root", "--window-id", "7"}, "--window-id and --root name two windows"},
      {{"--root", "--display", "terminal"},
       "--root draws into a window: it takes no --display but window"},
      {{"--window-id", "7", "--record", "x.gif"},
       "--window-id runs without end: it does not record"},
      {{"--root", "--fullscreen"},
       "--root draws at the size of the window it is given: no --fullscreen"},
      {{"--window-id", "7", "--scale", "2"},
       "--window-id draws at the size of the window it is given: no --scale"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ParsedOptions parsed = parse(arguments);
    EXPECT_EQ(parsed.error, c.error);
    ASSERT_EQ(parsed.options.has_value(), c.error.empty()) << c.error;
    // Refused rows have no options to look at; the assertion above has already confirmed that this
    // is expected.
    if (!parsed.options) continue;
    EXPECT_TRUE(parsed.options->screensaver());
    EXPECT_EQ(parsed.options->window_id, c.window);
    // Holds for every accepted row, with or without --display window on the line.
    EXPECT_EQ(parsed.options->display, DisplayKind::kWindow);
  }
  // Not naming --playback-seconds is allowed and leaves the default; only giving it without a
  // screensaver is an error.
  EXPECT_EQ(parse({"zeda", "--root"}).options->playback_seconds, 30);
  // Only the window is missing from these features. The message must name the option that was
  // typed, here --root, and not suggest another display.
  EXPECT_EQ(parse_options({"zeda", "--root"}, {.window = false}).error,
            "this zeda was built without the window: --root is not available");
}

// What part of the show a recording keeps: the options need a recording, and a
// loop's length is for videos only.
TEST(Options, TheRecordingsSpanTakesItsOptions) {
  // The last three fields are compared for accepted rows only. Refused rows fill them with false,
  // false and 0, which mean nothing.
  struct Case {
    std::vector<std::string> arguments;
    std::string error;  // "" when accepted, with:
    bool skip_dark_start;
    bool record_loop;
    int loop_seconds;
  };
  // Rows without a given length expect 10, the default, even when no loop was asked for.
  // --record-loop comes before --record in one row, since the check waits for the whole line. The
  // limits are tried from both sides: 1 and 3600 pass, 0 and 3601 do not. "2.5" fails because
  // reading stops at the point. The GIF row is conditional because the check it exercises is
  // compiled under the same macro.
  const Case cases[] = {
      {{"--record", "show.mp4"}, "", false, false, 10},
      {{"--record", "show.mp4", "--skip-dark-start"}, "", true, false, 10},
      {{"--record-loop", "--record", "loop.gif"}, "", false, true, 10},
      {{"--record", "loop.webm", "--record-loop=1"}, "", false, true, 1},
      {{"--record", "loop.mp4", "--record-loop=3600", "--skip-dark-start"}, "", true, true, 3600},
      // The value is attached: a separate word is an argument of its own.
      {{"--record", "loop.mp4", "--record-loop", "5"}, "unexpected argument '5'", false, false, 0},
      {{"--record", "loop.mp4", "--record-loop=0"},
       "--record-loop takes a whole number of seconds from 1 to 3600, not '0'",
       false,
       false,
       0},
      {{"--record", "loop.mp4", "--record-loop=3601"},
       "--record-loop takes a whole number of seconds from 1 to 3600, not '3601'",
       false,
       false,
       0},
      {{"--record", "loop.mp4", "--record-loop="},
       "--record-loop takes a whole number of seconds from 1 to 3600, not ''",
       false,
       false,
       0},
      {{"--record", "loop.mp4", "--record-loop=2.5"},
       "--record-loop takes a whole number of seconds from 1 to 3600, not '2.5'",
       false,
       false,
       0},
      {{"--skip-dark-start"}, "--skip-dark-start needs --record FILE", false, false, 0},
      {{"--record-loop=5"}, "--record-loop needs --record FILE", false, false, 0},
#ifdef ZEDA_HAVE_RECORDING
      {{"--record", "loop.gif", "--record-loop=5"},
       "--record-loop=SECONDS is for videos: a GIF holds one loop, which plays forever",
       false,
       false,
       0},
#endif
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"zeda"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ParsedOptions parsed = parse(arguments);
    // Adds the expected error to any failure in this round of the loop. It is empty for accepted
    // rows, so those have to be told apart by the values that differ.
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parsed.error, c.error);
    ASSERT_EQ(parsed.options.has_value(), c.error.empty());
    if (!parsed.options) continue;
    EXPECT_EQ(parsed.options->skip_dark_start, c.skip_dark_start);
    EXPECT_EQ(parsed.options->record_loop, c.record_loop);
    EXPECT_EQ(parsed.options->loop_seconds, c.loop_seconds);
  }
}

#ifdef ZEDA_HAVE_RECORDING
// The recording's format is chosen by its name; another extension is refused, in
// one line naming the three.
TEST(Options, TheRecordingsNameChoosesItsFormat) {
  // An empty format stands for a name that must be refused.
  struct Case {
    const char* path;
    std::optional<RecordingFormat> format;
  };
  // Only the last part of the path counts: dir.mp4/SHOW.GIF is a GIF, and the dot in show.d does
  // not give fifo an extension. Only the last extension counts too, so show.mp4.part is refused. A
  // leading dot starts a name rather than an extension, which makes .mp4 a GIF, whereas the
  // trailing dot of "show." is refused.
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
    // The format function is checked directly first, then through the parser, so a failure shows
    // whether the naming rule or its use in read_record is at fault.
    EXPECT_EQ(recording_format(c.path), c.format);
    const ParsedOptions parsed = parse({"zeda", "--record", c.path});
    if (c.format) {
      ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
      // The path is kept as typed, capitals included; matching the extension without regard to
      // case must not alter the stored name.
      EXPECT_EQ(parsed.options->record_path, c.path);
    } else {
      EXPECT_FALSE(parsed.options.has_value());
      // The path is pasted in unescaped, while the parser passes it through printable. The two
      // agree because the refused names here are plain ASCII; a row with control bytes would need
      // its escaped form.
      EXPECT_EQ(
          parsed.error,
          std::string("--record needs a name ending in .gif, .mp4 or .webm, not '") + c.path + "'");
    }
  }
}
#endif

}  // namespace
}  // namespace zeda
