#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/recording.h"

namespace zeda {

enum class DisplayKind { kWindow, kTerminal, kNone };

// How the show is shown; nothing here changes what is drawn or how keys act.
struct Options {
  DisplayKind display = DisplayKind::kWindow;
  std::string record_path;  // empty: no recording
  RecordingFormat record_format = RecordingFormat::kGif;
  bool fullscreen = false;
  int scale = 0;  // 0: about three quarters of the desktop
  int video_memory_kib = 256;
  bool help = false;
  bool version = false;

  // Pages of the adapter: one per 32 KiB of display memory.
  int page_count() const { return video_memory_kib / 32; }
};

// The outcome of reading the command line: the options, or one line for stderr.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

// Reads the command line with getopt_long. Never exits or prints.
ParsedOptions parse_options(const std::vector<std::string>& arguments);

// The text of --help.
std::string usage_text();

}  // namespace zeda
