/*
 * Turns the command line into an Options value or a single error line. parse_options copies the
 * arguments, lets getopt_long walk them and checks each value as it comes. The first bad one ends
 * the parse through the fail lambda, so a result holds either options or an error. Because
 * getopt_long works on global state, two parses must not run at the same time.
 */
#include "services/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "media/recording.h"

namespace zeda {

namespace {

// Numbering starts above the range of a char, so these codes cannot collide with 'h' or with the
// ':' and '?' that getopt_long returns.
enum : int { kRecord = 1000, kFullscreen, kScale, kVideoMemory, kVersion, kDisplay };

const option kLongOptions[] = {
    {"display", required_argument, nullptr, kDisplay},
    {"record", required_argument, nullptr, kRecord},
    {"fullscreen", no_argument, nullptr, kFullscreen},
    {"scale", required_argument, nullptr, kScale},
    {"video-memory", required_argument, nullptr, kVideoMemory},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

std::optional<int> whole_number(const char* text) {
  int value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  // The whole text has to be the number: "3x" stops early, an empty text has no digits, and a
  // value too big for an int reports an error. from_chars also refuses leading blanks and a plus
  // sign, but takes a minus, so callers check the range.
  if (error != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// An argument as the error line shows it: control characters (a newline, the
// start of a terminal escape sequence) written as \xNN, so that the report stays
// one line and the terminal shows it as given.
std::string shown(std::string_view argument) {
  std::string text;
  for (const char c : argument) {
    // Without the cast, bytes from 0x80 up could be negative and count as control characters; this
    // way UTF-8 text passes unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  // getopt_long wants writable char pointers, so argv points into this copy. The copy must not
  // grow once argv is filled, or the pointers and optarg would dangle.
  std::vector<std::string> storage = arguments;
  // getopt_long skips the first entry as the program name, so there has to be one.
  if (storage.empty()) storage.emplace_back("zeda");
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Options options;
  ParsedOptions result;
  auto fail = [&result](std::string message) {
    result.options.reset();
    result.error = std::move(message);
    return result;
  };

  // getopt keeps its place in globals; start afresh and keep it quiet.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(storage.size());
  for (;;) {
    const int previous = optind ? optind : 1;
    // The leading colon makes a missing value come back as ':' instead of '?', which gives it its
    // own message below.
    const int c = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? storage[static_cast<std::size_t>(previous)] : "";
    switch (c) {
      case kDisplay:
        if (std::strcmp(optarg, "window") == 0) {
          options.display = DisplayKind::kWindow;
        } else if (std::strcmp(optarg, "terminal") == 0) {
          options.display = DisplayKind::kTerminal;
        } else if (std::strcmp(optarg, "none") == 0) {
          options.display = DisplayKind::kNone;
        } else {
          return fail("--display must be window, terminal or none, not '" + shown(optarg) + "'");
        }
        break;
      case kRecord: {
        // "--record=" passes getopt_long with an empty value, so it is caught here.
        if (*optarg == '\0') return fail("--record needs a file name");
        const std::optional<RecordingFormat> format = recording_format(optarg);
        if (!format) {
          return fail("--record needs a name ending in .gif, .mp4 or .webm, not '" + shown(optarg) +
                      "'");
        }
        // Checked apart from the ending, so that a known video name in a build without video gets
        // a message that says why.
        if (!recording_format_built(*format)) {
          return fail("--record '" + shown(optarg) +
                      "': this zeda was built without video recording (the FFmpeg libraries); "
                      "record a .gif");
        }
        options.record_path = optarg;
        options.record_format = *format;
        break;
      }
      case kFullscreen:
        options.fullscreen = true;
        break;
      case kScale: {
        const std::optional<int> scale = whole_number(optarg);
        if (!scale || *scale < 1 || *scale > 16) {
          return fail("--scale must be a whole number from 1 to 16, not '" + shown(optarg) + "'");
        }
        options.scale = *scale;
        break;
      }
      case kVideoMemory: {
        const std::optional<int> kib = whole_number(optarg);
        // Options::page_count divides by 32, so these three give 2, 4 and 8 pages.
        if (!kib || (*kib != 64 && *kib != 128 && *kib != 256)) {
          return fail("--video-memory must be 64, 128 or 256, not '" + shown(optarg) + "'");
        }
        options.video_memory_kib = *kib;
        break;
      }
      case 'h':
        // Parsing goes on after --help and --version, so a bad option later on the line still
        // gives an error.
        options.help = true;
        break;
      case kVersion:
        options.version = true;
        break;
      case ':':
        return fail("option '" + shown(given) + "' needs a value");
      default:
        return fail("unknown option '" + shown(given) + "'");
    }
  }
  if (optind < argc) {
    return fail("unexpected argument '" + shown(storage[static_cast<std::size_t>(optind)]) + "'");
  }
  // Set only after everything was accepted; a repeated option has simply overwritten its earlier
  // value.
  result.options = options;
  return result;
}

std::string usage_text() {
  return "Usage: zeda [OPTION]...\n"
         "Line-art animation: four travelling waves and a ripple, drawn frame by frame\n"
         "on six pages, then played back in a loop.\n"
         "\n"
         "Keys: Enter during drawing starts playback at once; in playback the left arrow\n"
         "slows it down, the right arrow speeds it up, Esc or Enter ends the show.\n"
         "\n"
         "  --display window|terminal|none  where to show it (default: window)\n"
         "  --record FILE.gif|.mp4|.webm    also record everything shown: an animated GIF, or\n"
         "                                  a video at 70 frames a second (H.264 or VP9)\n"
         "  --fullscreen                    start the window full screen (Alt+Enter toggles)\n"
         "  --scale N                       start the window at N x 320 by N x 240 pixels\n"
         "  --video-memory 64|128|256       behave as an adapter with 2, 4 or 8 pages\n"
         "  -h, --help                      show this help and exit\n"
         "      --version                   show the version and exit\n"
         "\n"
         "With --display none and keys from a file or pipe, time is counted, not slept:\n"
         "  head -c 3456 /dev/zero | tr '\\0' x | zeda --display none --record show.gif\n";
}

}  // namespace zeda
