#include "media/recording.h"

#include <algorithm>
#include <cctype>

#include "services/gif_recorder.h"
#ifdef ZEDA_VIDEO
#include "media/video_recorder.h"
#endif

namespace zeda {

namespace {

bool ends_with(std::string_view path, std::string_view extension) {
  if (path.size() <= extension.size()) return false;
  const std::string_view tail = path.substr(path.size() - extension.size());
  return std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

std::optional<RecordingFormat> recording_format(std::string_view path) {
  if (ends_with(path, ".gif")) return RecordingFormat::kGif;
  if (ends_with(path, ".mp4")) return RecordingFormat::kMp4;
  if (ends_with(path, ".webm")) return RecordingFormat::kWebm;
  return std::nullopt;
}

bool recording_format_built([[maybe_unused]] RecordingFormat format) {
#ifdef ZEDA_VIDEO
  return true;
#else
  return format == RecordingFormat::kGif;
#endif
}

std::unique_ptr<Recording> open_recording(const std::string& path, RecordingFormat format,
                                          [[maybe_unused]] RecordingPace pace, TextOut& err,
                                          std::string& why) {
  if (format == RecordingFormat::kGif) return GifRecorder::create(path, err, why);
#ifdef ZEDA_VIDEO
  return VideoRecorder::create(path, format, pace, err, why);
#else
  why = "this zeda was built without video recording";
  return nullptr;
#endif
}

}  // namespace zeda
