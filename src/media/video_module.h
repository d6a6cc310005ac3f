// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>

#include "host/result.h"
#include "host/text_out.h"
#include "media/recording.h"
#include "modules/modules.h"

namespace zeda {

// The video recorder, with the FFmpeg libraries it needs, is a module of its own
// (video.so), loaded only when a run records an MP4 or a WebM. This is its table.
struct VideoModule {
  ModuleHeader header;
  // Starts a video recording (see VideoRecorder::create).
  Result<std::unique_ptr<Recording>> (*create)(const std::string& path, RecordingFormat format,
                                               RecordingPace pace, TextOut& err);
  // Whether FFmpeg's libraries have the encoder of `format` (H.264 or VP9).
  bool (*available)(RecordingFormat format);
};

inline constexpr ModuleName kVideoModule{"video.so", "zeda_video_module", "a video", "zeda-video"};

}  // namespace zeda

// The video module's entry: its VideoModule's header.
extern "C" const zeda::ModuleHeader* zeda_video_module();
