// SPDX-License-Identifier: MIT
#include "media/video_module.h"

#include <type_traits>

#include "media/video_encoder.h"
#include "media/video_recorder.h"
#include "modules/build_identity.h"

namespace zeda {

namespace {

Result<std::unique_ptr<Recording>> create_video(const std::string& path, RecordingFormat format,
                                                RecordingPace pace, TextOut& err) {
  return VideoRecorder::create(path, format, pace, err);
}

// The program reads the header through a pointer to the table's start.
static_assert(std::is_standard_layout_v<VideoModule>);

const VideoModule kTable{{ZEDA_BUILD_IDENTITY}, &create_video, &video_encoder_available};

}  // namespace

}  // namespace zeda

extern "C" const zeda::ModuleHeader* zeda_video_module() { return &zeda::kTable.header; }
