// SPDX-License-Identifier: MIT
#include "media/recording_switch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host.h"
#include "media/numbered_file.h"

namespace zeda {

namespace {

// Removes the name taken for a recording that was not kept, unless someone has
// written to it since.
void give_back(const std::string& path) {
  Host& system = host();
  const Result<FileStatus> status = system.file_status(path, false);
  if (status && status->kind == FileStatus::Kind::kRegular && status->size == 0) {
    (void)system.remove(path);
  }
}

}  // namespace

RecordingFormat key_recording_format(std::string* why) {
  if (can_record(RecordingFormat::kMp4, why)) return RecordingFormat::kMp4;
  if (can_record(RecordingFormat::kWebm, why)) return RecordingFormat::kWebm;
  return RecordingFormat::kGif;
}

void FileRecordingSwitch::KeptLine::write(std::string_view text) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    last_.assign(text);
  }
  err_.write(text);
}

std::string FileRecordingSwitch::KeptLine::last() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::string line = last_;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  for (const std::string_view prefix : {"zeda: ", "recording stopped: "}) {
    if (line.starts_with(prefix)) line.erase(0, prefix.size());
  }
  return line;
}

std::string FileRecordingSwitch::extension() {
  return std::string(extension_of(key_recording_format()));
}

Result<std::string> FileRecordingSwitch::start(std::int64_t now_ns) {
  if (recording_) {
    if (recording_->recording()) return path_;
    // One that failed by itself is done with first.
    (void)stop(now_ns);
  }
  std::string module_why;
  const RecordingFormat format = key_recording_format(&module_why);
  const std::string extension(extension_of(format));
  Result<NumberedFile> created = create_numbered_file(folder_, extension);
  if (!created) {
    Error error = std::move(created).error();
    if (error.words.empty()) {
      error.words = "no free name for a recording: zeda-0001." + extension + " to zeda-" +
                    std::to_string(kLastFileNumber) + "." + extension + " are taken";
    }
    return error;
  }
  (void)host().close(created->fd);
  const std::string path = created->path;
  said_.forget();
  Result<std::unique_ptr<Recording>> opened =
      open_recording(path, RecordingPace::kShowGoesOn, said_);
  if (!opened) {
    give_back(path);
    const Error& why = opened.error();
    return Error{why.code, "cannot record to " + path + ": " + why.words};
  }
  recording_ = std::move(opened).value();
  path_ = path;
  if (format == RecordingFormat::kGif && !module_why.empty()) {
    // A video was meant: the user hears why it is a GIF.
    notice_ = module_why + "; recording a GIF instead";
    err_.write("zeda: " + notice_ + "\n");
  }
  last_ns_ = std::max(last_ns_, now_ns);
  // The recording starts with the picture on screen: the next one may be long in
  // coming (a slow playback).
  if (has_picture_) recording_->picture(picture_, last_ns_);
  return path_;
}

void FileRecordingSwitch::picture(const Page& page, std::int64_t shown_ns) {
  last_ns_ = shown_ns;
  picture_ = page;
  has_picture_ = true;
  if (recording_) recording_->picture(page, shown_ns);
}

Result<std::string> FileRecordingSwitch::stop(std::int64_t now_ns) {
  if (recording_ == nullptr) return Error{0, "no recording is being made"};
  recording_->finish(now_ns);
  const bool stopped = recording_->stopped();
  recording_.reset();
  if (stopped) {
    // The recorder said why on err; the error says it again, for the window's title.
    any_stopped_ = true;
    give_back(path_);
    const std::string reason = said_.last();
    return Error{
        0, "the recording " + path_ + " stopped part-way" + (reason.empty() ? "" : ": " + reason)};
  }
  if (const Result<FileStatus> status = host().file_status(path_, true);
      !status || status->size == 0) {
    give_back(path_);
    return Error{0, "nothing was recorded: no picture was shown"};
  }
  return path_;
}

void FileRecordingSwitch::finish(std::int64_t end_ns) {
  if (!recording_) return;
  (void)stop(std::max(end_ns, last_ns_));
}

}  // namespace zeda
