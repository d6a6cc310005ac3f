// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/terminal/terminal_graphics.h"
#include "text/printable.h"

namespace zeda {

enum class DisplayKind { kWindow, kTerminal, kNone };

// How the show is shown; nothing here changes what is drawn or how keys act.
struct Options {
  DisplayKind display = DisplayKind::kWindow;
  // --display was given: that screen or none. Otherwise the best there is (see
  // choose_display).
  bool display_given = false;
  // How --display terminal draws: the terminal's own pixels where it can, or text.
  GraphicsChoice terminal_graphics = GraphicsChoice::kAuto;
  std::string record_path;  // empty: no recording
  // The recording starts at the first picture with a lit pixel.
  bool skip_dark_start = false;
  // The recording holds only the playback loop: one loop as a GIF, or a video of
  // about loop_seconds (whole loops).
  bool record_loop = false;
  int loop_seconds = 10;
  bool loop_seconds_given = false;
  bool fullscreen = false;
  int scale = 0;  // 0: about three quarters of the desktop
  int video_memory_kib = 256;
  // The screensaver: the show drawn into a window another program made (--window-id),
  // or into the root window or the screensaver's own (--root), again and again.
  std::optional<unsigned long> window_id;
  bool root = false;
  int playback_seconds = 30;  // how long each playback runs before the drawing again
  bool help = false;
  bool version = false;

  // Pages of the adapter: one per 32 KiB of display memory.
  int page_count() const { return video_memory_kib / 32; }
  bool screensaver() const { return window_id.has_value() || root; }
};

// The outcome of reading the command line: the options, or one line for stderr.
struct ParsedOptions {
  std::optional<Options> options;
  std::string error;
};

// What this build of zeda can do: the window and the recording are build options.
struct BuildFeatures {
  bool window = true;
  bool recording = true;
  bool video = true;  // the MP4 and WebM recordings, with the FFmpeg libraries
};

inline constexpr BuildFeatures kBuiltFeatures{
#ifdef ZEDA_HAVE_WINDOW
    .window = true,
#else
    .window = false,
#endif
#ifdef ZEDA_HAVE_RECORDING
    .recording = true,
#else
    .recording = false,
#endif
#ifdef ZEDA_HAVE_VIDEO
    .video = true,
#else
    .video = false,
#endif
};

// Reads the command line with getopt_long. Never exits or prints. The display is
// the window by default, the terminal in a build without it; asking for what the
// build lacks is an error.
ParsedOptions parse_options(const std::vector<std::string>& arguments,
                            const BuildFeatures& features = kBuiltFeatures);

// The error line for what `options` ask of a build with `features`, or "".
std::string missing_feature(const Options& options, const BuildFeatures& features);

// The X window that `text` names, in decimal or as 0x and hexadecimal digits (as
// xwininfo and the screensaver write it); nothing when it names none.
std::optional<unsigned long> window_id(std::string_view text);
// The error line for --skip-dark-start or --record-loop as `options` give them, or "":
// both need a recording, and a GIF's loop has no length to give.
std::string recording_span_error(const Options& options);

// The text of --help.
std::string usage_text();

}  // namespace zeda
