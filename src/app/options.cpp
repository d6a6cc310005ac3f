// SPDX-License-Identifier: MIT
#include "app/options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef ZEDA_HAVE_RECORDING
#include "media/recording.h"
#endif

namespace zeda {

namespace {

// Turns the command line into an Options value or a single error line, without printing or
// exiting. parse_options walks the arguments with getopt_long, and take_option hands each
// recognised option to a reader that checks its value and stores it. Once the loop is done, the
// rules that span several options are checked in turn: what the build lacks, what a screensaver
// excludes, and what the recording options need. Throughout, an empty string means success, and
// the first non-empty one becomes the result's error.
enum : int {
  // Starting at 1000 keeps these codes clear of the character codes that getopt_long also returns:
  // 'h', ':' for a missing value and '?' for an unknown option. The rest count up from here, so
  // kFullscreen is 1001.
  kRecord = 1000,
  kFullscreen,
  kScale,
  kVideoMemory,
  kVersion,
  kDisplay,
  kWindowId,
  kRoot,
  kPlaybackSeconds,
  kSkipDarkStart,
  kRecordLoop,
  kTerminalGraphics,
};

// The null third field makes getopt_long return the fourth one, which take_option switches on, so
// a new option needs an enumerator, a row here and a case there. The all-zero row ends the table.
// getopt_long also takes unambiguous prefixes, such as --fu for --fullscreen, so a new name can
// make a shorter spelling ambiguous.
const option kLongOptions[] = {
    {"display", required_argument, nullptr, kDisplay},
    {"terminal-graphics", required_argument, nullptr, kTerminalGraphics},
    {"record", required_argument, nullptr, kRecord},
    {"skip-dark-start", no_argument, nullptr, kSkipDarkStart},
    {"record-loop", optional_argument, nullptr, kRecordLoop},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"scale", required_argument, nullptr, kScale},
    {"video-memory", required_argument, nullptr, kVideoMemory},
    {"window-id", required_argument, nullptr, kWindowId},
    {"root", no_argument, nullptr, kRoot},
    {"playback-seconds", required_argument, nullptr, kPlaybackSeconds},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// Accepts text only when the number fills it: "12" gives 12, while "12x", "", " 12" and "+12" give
// nothing, as does a number too large for int. A minus sign does parse, so each caller checks its
// own range.
std::optional<int> whole_number(const char* text) {
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// Each reader takes the value of one option into `options`; an empty result means
// it was taken, anything else is the error line.
using Reader = std::string (*)(const char* value, Options& options);

// Matches the exact lower-case words. A refused value leaves the options untouched, and of several
// --display options the last one holds.
std::string read_display(const char* value, Options& options) {
  if (std::strcmp(value, "window") == 0) {
    options.display = DisplayKind::kWindow;
  } else if (std::strcmp(value, "terminal") == 0) {
    options.display = DisplayKind::kTerminal;
  } else if (std::strcmp(value, "none") == 0) {
    options.display = DisplayKind::kNone;
  } else {
    return "--display must be window, terminal or none, not '" + printable(value) + "'";
  }
  // Set even when the value equals the default, because the display alone cannot tell "--display
  // window" from no option at all.
  options.display_given = true;
  return {};
}

std::string read_terminal_graphics(const char* value, Options& options) {
  if (std::strcmp(value, "auto") == 0) {
    options.terminal_graphics = GraphicsChoice::kAuto;
  } else if (std::strcmp(value, "sixel") == 0) {
    options.terminal_graphics = GraphicsChoice::kSixel;
  } else if (std::strcmp(value, "kitty") == 0) {
    options.terminal_graphics = GraphicsChoice::kKitty;
  } else if (std::strcmp(value, "text") == 0) {
    options.terminal_graphics = GraphicsChoice::kText;
  } else {
    return "--terminal-graphics must be auto, sixel, kitty or text, not '" + printable(value) + "'";
  }
  return {};
}

std::string read_record(const char* value, Options& options) {
  // An empty path means no recording in Options, so an empty name has to be refused here or the
  // option would be silently ignored.
  if (*value == '\0') return "--record needs a file name";
  // "-" conventionally means standard output, which carries the program's own text.
  if (std::strcmp(value, "-") == 0) {
    return "--record cannot write to standard output ('-'), which carries the program's "
           "text; name a file (./- for a file called -)";
  }
#ifdef ZEDA_HAVE_RECORDING
  // This check exists only where recording is built in. In a build without it the name is stored
  // as it stands, and missing_feature then refuses the recording as a whole.
  if (!recording_format(value)) {
    return "--record needs a name ending in .gif, .mp4 or .webm, not '" + printable(value) + "'";
  }
#endif
  options.record_path = value;
  return {};
}

// The longest loop video: an hour.
constexpr int kLongestLoopSeconds = 3600;

std::string read_record_loop(const char* value, Options& options) {
  options.record_loop = true;
  // The value is optional, and getopt_long passes one only when it is joined with '=': a bare
  // --record-loop arrives as null and keeps the current loop_seconds, 10 by default.
  // "--record-loop=" arrives as an empty string instead and fails as a number.
  if (value == nullptr) return {};
  const std::optional<int> seconds = whole_number(value);
  if (!seconds || *seconds < 1 || *seconds > kLongestLoopSeconds) {
    return "--record-loop takes a whole number of seconds from 1 to " +
           std::to_string(kLongestLoopSeconds) + ", not '" + printable(value) + "'";
  }
  options.loop_seconds = *seconds;
  // Lets recording_span_error tell "--record-loop=10" from a bare --record-loop, which leave the
  // same number of seconds.
  options.loop_seconds_given = true;
  return {};
}

std::string read_scale(const char* value, Options& options) {
  const std::optional<int> scale = whole_number(value);
  // Zero must stay out of the range, since a scale of 0 in Options stands for no scale given.
  if (!scale || *scale < 1 || *scale > 16) {
    return "--scale must be a whole number from 1 to 16, not '" + printable(value) + "'";
  }
  options.scale = *scale;
  return {};
}

std::string read_video_memory(const char* value, Options& options) {
  const std::optional<int> kib = whole_number(value);
  // Options::page_count divides this by 32, so the three sizes give 2, 4 and 8 pages.
  if (!kib || (*kib != 64 && *kib != 128 && *kib != 256)) {
    return "--video-memory must be 64, 128 or 256, not '" + printable(value) + "'";
  }
  options.video_memory_kib = *kib;
  return {};
}

std::string read_window_id(const char* value, Options& options) {
  const std::optional<unsigned long> id = window_id(value);
  if (!id) {
    return "--window-id must be an X window's number (as 0x1a00003 or 27262979), not '" +
           printable(value) + "'";
  }
  options.window_id = id;
  return {};
}

std::string read_playback_seconds(const char* value, Options& options) {
  const std::optional<int> seconds = whole_number(value);
  // The upper limit of 86400 seconds is one day.
  if (!seconds || *seconds < 1 || *seconds > 86400) {
    return "--playback-seconds must be a whole number from 1 to 86400, not '" + printable(value) +
           "'";
  }
  options.playback_seconds = *seconds;
  return {};
}

// What the screensaver cannot be asked for at the same time.
std::string screensaver_conflict(const Options& options, bool display_given, bool playback_given) {
  if (!options.screensaver()) {
    // The seconds have a default of 30, so the value cannot show whether the option was used; the
    // caller's flag does.
    return playback_given ? "--playback-seconds is for the screensaver (--window-id or --root)"
                          : "";
  }
  if (options.window_id && options.root) return "--window-id and --root name two windows";
  // With both options refused above and at least one present, exactly one is set here, and the
  // messages below can name it.
  const char* which = options.root ? "--root" : "--window-id";
  if (display_given && options.display != DisplayKind::kWindow) {
    return std::string(which) + " draws into a window: it takes no --display but window";
  }
  if (!options.record_path.empty()) {
    return std::string(which) + " runs without end: it does not record";
  }
  // A scale of 0 means none was given. When both options were used, the message names
  // --fullscreen.
  if (options.fullscreen || options.scale != 0) {
    return std::string(which) + " draws at the size of the window it is given: no " +
           (options.fullscreen ? "--fullscreen" : "--scale");
  }
  return {};
}

// Takes option `c`, with its value where it has one.
std::string take_option(int c, const char* value, Options& options) {
  switch (c) {
    case kDisplay:
      return read_display(value, options);
    case kTerminalGraphics:
      return read_terminal_graphics(value, options);
    case kRecord:
      return read_record(value, options);
    case kScale:
      return read_scale(value, options);
    case kVideoMemory:
      return read_video_memory(value, options);
    case kWindowId:
      return read_window_id(value, options);
    case kPlaybackSeconds:
      return read_playback_seconds(value, options);
    case kRoot:
      options.root = true;
      return {};
    case kRecordLoop:
      return read_record_loop(value, options);
    case kSkipDarkStart:
      options.skip_dark_start = true;
      return {};
    case kFullscreen:
      options.fullscreen = true;
      return {};
    // Help and version only set a flag and parsing goes on, so "--help --scale 99" is still an
    // error.
    case 'h':
      options.help = true;
      return {};
    case kVersion:
      options.version = true;
      return {};
    // parse_options handles ':' and '?' before calling, so this is reached only by a table row
    // that has no case above.
    default:
      return "unknown option";
  }
}

}  // namespace

std::optional<unsigned long> window_id(std::string_view text) {
  int base = 10;
  // std::from_chars does not accept a 0x prefix even in base 16, so it is cut off first. A lone
  // "0x" is too short for this branch and fails as decimal, because parsing stops at the x. Both
  // 0x1a00003 and 27262979 give the same id.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned long id = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), id, base);
  // X numbers its resources in 29 bits; 0 is None.
  if (error != std::errc() || stop != text.data() + text.size() || text.empty() || id == 0 ||
      id > 0x1FFFFFFFul) {
    return std::nullopt;
  }
  return id;
}

std::string missing_feature(const Options& options, const BuildFeatures& features) {
  // Comes before the display check because a build without the window defaults to the terminal, so
  // --root alone would pass that check.
  if (options.screensaver() && !features.window) {
    return std::string("this zeda was built without the window: ") +
           (options.root ? "--root" : "--window-id") + " is not available";
  }
  if (options.display == DisplayKind::kWindow && !features.window) {
    return "this zeda was built without the window: try --display terminal";
  }
  if (!options.record_path.empty() && !features.recording) {
    return "this zeda was built without recording: --record is not available";
  }
#ifdef ZEDA_HAVE_RECORDING
  // Reached only when recording itself is available, so a build with neither feature gets the
  // broader message above.
  if (!options.record_path.empty() && !features.video &&
      recording_format(options.record_path) != RecordingFormat::kGif) {
    return "this zeda was built without video recording: --record takes a .gif only";
  }
#endif
  return {};
}

std::string recording_span_error(const Options& options) {
  // Without a recording, either span option is an error; if both are given, --skip-dark-start is
  // the one reported.
  if (options.record_path.empty()) {
    if (options.skip_dark_start) return "--skip-dark-start needs --record FILE";
    if (options.record_loop) return "--record-loop needs --record FILE";
    return {};
  }
#ifdef ZEDA_HAVE_RECORDING
  // Only an explicit length clashes with a GIF: "--record-loop" with a .gif passes,
  // "--record-loop=10" with the same file does not.
  if (options.record_loop && options.loop_seconds_given &&
      recording_format(options.record_path) == RecordingFormat::kGif) {
    return "--record-loop=SECONDS is for videos: a GIF holds one loop, which plays forever";
  }
#endif
  return {};
}

ParsedOptions parse_options(const std::vector<std::string>& arguments,
                            const BuildFeatures& features) {
  // getopt_long wants writable char pointers, so it works on a copy. The pointers in argv and
  // optarg point into these strings, so storage must not grow or change once argv is filled.
  std::vector<std::string> storage = arguments;
  if (storage.empty()) storage.emplace_back("zeda");
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Options options;
  // Set before parsing so that a window display in a build without one can only come from an
  // explicit --display window, which missing_feature then refuses.
  if (!features.window) options.display = DisplayKind::kTerminal;
  ParsedOptions result;
  // Clears the options as it sets the error, so callers can test the options alone to learn
  // whether parsing succeeded.
  auto fail = [&result](std::string message) {
    result.options.reset();
    result.error = std::move(message);
    return result;
  };

  bool display_given = false;
  bool playback_given = false;
  // getopt keeps its place in globals; start afresh and keep it quiet.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  for (;;) {
    const int previous = optind ? optind : 1;
    // The leading colon makes a missing value come back as ':' rather than '?', which is what
    // separates the two messages below.
    const int c = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? storage[static_cast<std::size_t>(previous)] : "";
    if (c == ':') return fail("option '" + printable(given) + "' needs a value");
    if (c == '?') return fail("unknown option '" + printable(given) + "'");
    std::string error = take_option(c, optarg, options);
    if (!error.empty()) return fail(std::move(error));
    display_given = display_given || c == kDisplay;
    playback_given = playback_given || c == kPlaybackSeconds;
  }
  if (optind < argc) {
    return fail("unexpected argument '" + printable(storage[static_cast<std::size_t>(optind)]) +
                "'");
  }
  // These checks wait until all options are read, so the order in which they were typed does not
  // matter. The build's limits come first: --root without window support is reported as
  // unavailable, not as a conflict with another option.
  if (std::string missing = missing_feature(options, features); !missing.empty()) {
    return fail(std::move(missing));
  }
  if (std::string conflict = screensaver_conflict(options, display_given, playback_given);
      !conflict.empty()) {
    return fail(std::move(conflict));
  }
  if (options.screensaver()) options.display = DisplayKind::kWindow;
  if (std::string error = recording_span_error(options); !error.empty()) {
    return fail(std::move(error));
  }
  // The options are handed over only after every check has passed, so a caller never sees a
  // half-checked set.
  result.options = options;
  return result;
}

std::string usage_text() {
  // The defaults and limits in this text are written by hand, so a change to a default in Options
  // or to a range in a reader has to be repeated here.
  return "Usage: zeda [OPTION]...\n"
         "Line-art animation: four travelling waves and a ripple, drawn frame by frame\n"
         "on six pages, then played back in a loop.\n"
         "\n"
         "Keys: Enter during drawing starts playback at once; in playback the left arrow\n"
         "slows it down, the right arrow speeds it up, Esc or Enter ends the show.\n"
         "In the window, Alt+Enter toggles full screen, PrintScreen or Ctrl+F5 saves\n"
         "the picture as zeda-NNNN.png in the current folder, Ctrl+Shift+F5 starts and\n"
         "stops a recording into zeda-NNNN.mp4 there, Pause stops the show's time and\n"
         "lets it go on again (so does any key while paused), and F1 shows the keys\n"
         "over the picture.\n"
         "On a terminal, its quit key (Ctrl+\\) ends the show at any moment.\n"
         "\n"
         "  --display window|terminal|none  where to show it (default: the window where a\n"
         "                                  graphical display answers, else the terminal\n"
         "                                  when standard output is one)\n"
         "  --terminal-graphics auto|sixel|kitty|text\n"
         "                                  how the terminal shows it: its own pixels in\n"
         "                                  sixel or kitty graphics, or text (default: auto,\n"
         "                                  the best the terminal answers it has)\n"
         "  --record FILE.gif|.mp4|.webm    also record everything shown: an animated GIF, or\n"
         "                                  a video at 70 frames a second (H.264 or VP9)\n"
         "  --skip-dark-start               start the recording at the first lit picture\n"
         "  --record-loop[=SECONDS]         record only the playback loop: a GIF of one\n"
         "                                  loop that plays forever, or SECONDS of video\n"
         "                                  in whole loops (default 10)\n"
         "  --fullscreen                    start the window full screen (Alt+Enter toggles)\n"
         "  --scale N                       start the window at N x 320 by N x 240 pixels\n"
         "  --video-memory 64|128|256       behave as an adapter with 2, 4 or 8 pages\n"
         "  --window-id ID                  screensaver: draw into the X window ID, without end\n"
         "  --root                          screensaver: draw into the screensaver's window\n"
         "                                  (XSCREENSAVER_WINDOW) or else the root window\n"
         "  --playback-seconds N            screensaver: play back N seconds (default 30),\n"
         "                                  then draw again from empty pages\n"
         "  -h, --help                      show this help and exit\n"
         "      --version                   show the version and exit\n"
         "\n"
         "With --display none and keys from a file or pipe, time is counted, not slept:\n"
         "  head -c 3456 /dev/zero | tr '\\0' x | zeda --display none --record show.gif\n";
}

}  // namespace zeda
