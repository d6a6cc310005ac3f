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
  if (error != std::errc() || stop != end || stop == text) return std::nullopt;
  return value;
}

// Each reader takes the value of one option into `options`; an empty result means
// it was taken, anything else is the error line.
using Reader = std::string (*)(const char* value, Options& options);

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
  return {};
}

std::string read_record(const char* value, Options& options) {
  if (*value == '\0') return "--record needs a file name";
  // "-" conventionally means standard output, which carries the program's own text.
  if (std::strcmp(value, "-") == 0) {
    return "--record cannot write to standard output ('-'), which carries the program's "
           "text; name a file (./- for a file called -)";
  }
#ifdef ZEDA_HAVE_RECORDING
  if (!recording_format(value)) {
    return "--record needs a name ending in .gif, .mp4 or .webm, not '" + printable(value) + "'";
  }
#endif
  options.record_path = value;
  return {};
}

std::string read_scale(const char* value, Options& options) {
  const std::optional<int> scale = whole_number(value);
  if (!scale || *scale < 1 || *scale > 16) {
    return "--scale must be a whole number from 1 to 16, not '" + printable(value) + "'";
  }
  options.scale = *scale;
  return {};
}

std::string read_video_memory(const char* value, Options& options) {
  const std::optional<int> kib = whole_number(value);
  if (!kib || (*kib != 64 && *kib != 128 && *kib != 256)) {
    return "--video-memory must be 64, 128 or 256, not '" + printable(value) + "'";
  }
  options.video_memory_kib = *kib;
  return {};
}

// Takes option `c`, with its value where it has one.
std::string take_option(int c, const char* value, Options& options) {
  switch (c) {
    case kDisplay:
      return read_display(value, options);
    case kRecord:
      return read_record(value, options);
    case kScale:
      return read_scale(value, options);
    case kVideoMemory:
      return read_video_memory(value, options);
    case kFullscreen:
      options.fullscreen = true;
      return {};
    case 'h':
      options.help = true;
      return {};
    case kVersion:
      options.version = true;
      return {};
    default:
      return "unknown option";
  }
}

}  // namespace

std::string printable(std::string_view text) {
  std::string line;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The length and code point of a well-formed UTF-8 sequence, or length 0.
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      code = lead & (0x7Fu >> length);
      for (std::size_t i = 1; i < length; ++i) {
        const auto next = at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
        if ((next & 0xC0) != 0x80) {
          length = 0;
          break;
        }
        code = (code << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and what lies beyond U+10FFFF are no characters.
      static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      if (length != 0 &&
          (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) {
        length = 0;
      }
    }
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (length != 0 && !control) {
      line.append(text.substr(at, length));
      at += length;
      continue;
    }
    // A byte of no character, or the bytes of a control character, one by one.
    for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(text[at + i]));
      line += escaped;
    }
    at += std::max<std::size_t>(length, 1);
  }
  return line;
}

std::string missing_feature(const Options& options, const BuildFeatures& features) {
  if (options.display == DisplayKind::kWindow && !features.window) {
    return "this zeda was built without the window: try --display terminal";
  }
  if (!options.record_path.empty() && !features.recording) {
    return "this zeda was built without recording: --record is not available";
  }
#ifdef ZEDA_HAVE_RECORDING
  if (!options.record_path.empty() && !features.video &&
      recording_format(options.record_path) != RecordingFormat::kGif) {
    return "this zeda was built without video recording: --record takes a .gif only";
  }
#endif
  return {};
}

ParsedOptions parse_options(const std::vector<std::string>& arguments,
                            const BuildFeatures& features) {
  std::vector<std::string> storage = arguments;
  if (storage.empty()) storage.emplace_back("zeda");
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  Options options;
  if (!features.window) options.display = DisplayKind::kTerminal;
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
    const int c = getopt_long(argc, argv.data(), ":h", kLongOptions, nullptr);
    if (c == -1) break;
    const std::string given = previous < argc ? storage[static_cast<std::size_t>(previous)] : "";
    if (c == ':') return fail("option '" + printable(given) + "' needs a value");
    if (c == '?') return fail("unknown option '" + printable(given) + "'");
    std::string error = take_option(c, optarg, options);
    if (!error.empty()) return fail(std::move(error));
  }
  if (optind < argc) {
    return fail("unexpected argument '" + printable(storage[static_cast<std::size_t>(optind)]) +
                "'");
  }
  if (std::string missing = missing_feature(options, features); !missing.empty()) {
    return fail(std::move(missing));
  }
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
         "In the window, Alt+Enter toggles full screen, and PrintScreen or Ctrl+F5 saves\n"
         "the picture as zeda-NNNN.png in the current folder.\n"
         "On a terminal, its quit key (Ctrl+\\) ends the show at any moment.\n"
         "\n"
         "  --display window|terminal|none  where to show it (default: window, where built)\n"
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
