// SPDX-License-Identifier: MIT
#include "media/recording.h"

#include <algorithm>
#include <cctype>

#include "host/host.h"
#include "media/gif_recorder.h"
#ifdef ZEDA_HAVE_VIDEO
#include "media/video_module.h"
#include "modules/modules.h"
#endif

namespace zeda {

namespace {

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Each format with the extension of its files.
struct FormatExtension {
  RecordingFormat format;
  std::string_view extension;
};
constexpr FormatExtension kFormatExtensions[] = {
    {RecordingFormat::kGif, "gif"},
    {RecordingFormat::kMp4, "mp4"},
    {RecordingFormat::kWebm, "webm"},
};

}  // namespace

std::string_view extension_of(RecordingFormat format) {
  for (const FormatExtension& known : kFormatExtensions) {
    if (known.format == format) return known.extension;
  }
  return "gif";
}

std::optional<RecordingFormat> recording_format(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name without an extension (a FIFO, a device, a file named plainly) gets the
  // GIF, as it always has; so does a name that is all extension, as a hidden file.
  if (dot == std::string_view::npos || dot == 0) return RecordingFormat::kGif;
  const std::string_view extension = name.substr(dot + 1);
  for (const FormatExtension& known : kFormatExtensions) {
    if (same_letters(extension, known.extension)) return known.format;
  }
  return std::nullopt;
}

Result<std::unique_ptr<Recording>> open_recording(const std::string& path,
                                                  [[maybe_unused]] RecordingPace pace,
                                                  TextOut& err) {
  const std::optional<RecordingFormat> format = recording_format(path);
  if (!format) return Error{0, "the name must end in .gif, .mp4 or .webm"};
  if (*format == RecordingFormat::kGif) return GifRecorder::create(path, err);
#ifdef ZEDA_HAVE_VIDEO
  // The video's libraries are loaded only now, with its module.
  const Result<const ModuleHeader*> module = load_module(kVideoModule);
  if (!module) return module.error();
  return reinterpret_cast<const VideoModule*>(*module)->create(path, *format, pace, err);
#else
  return Error{0, "this zeda was built without video recording"};
#endif
}

#ifdef ZEDA_HAVE_VIDEO
namespace {

// Whether a file of the video's module is there, in one of its folders: one that
// is missing is an install without videos, one that is there and cannot be loaded
// is a fault.
bool video_module_there() {
  for (const std::string& folder : module_folders()) {
    if (host().file_status(folder + "/" + kVideoModule.file, true)) return true;
  }
  return false;
}

}  // namespace
#endif

bool can_record(RecordingFormat format, std::string* why) {
  if (format == RecordingFormat::kGif) return true;
#ifdef ZEDA_HAVE_VIDEO
  // Asked only when a recording is about to be made: the module is loaded then anyway.
  const Result<const ModuleHeader*> module = load_module(kVideoModule);
  if (!module && why != nullptr && video_module_there()) *why = module.error().words;
  return module && reinterpret_cast<const VideoModule*>(*module)->available(format);
#else
  (void)why;
  return false;
#endif
}

}  // namespace zeda
