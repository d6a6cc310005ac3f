// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "host/result.h"
#include "picture/page.h"
#include "ports/picture_saver.h"

namespace zeda {

// A screenshot is the picture at 1600 x 1200: each pixel 5 wide and 6 tall, as the
// 4:3 screen shows it, in a palette PNG with the 16 colours.
constexpr int kScreenshotPixelWidth = 5;
constexpr int kScreenshotPixelHeight = 6;
constexpr int kScreenshotWidth = kColumns * kScreenshotPixelWidth;
constexpr int kScreenshotHeight = kRows * kScreenshotPixelHeight;

// A file created for a new screenshot, open for writing; closed when dropped.
class ScreenshotFile {
 public:
  ScreenshotFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ScreenshotFile(ScreenshotFile&& other) noexcept;
  ScreenshotFile& operator=(ScreenshotFile&&) = delete;
  ScreenshotFile(const ScreenshotFile&) = delete;
  ~ScreenshotFile();

  const std::string& path() const { return path_; }
  // Hands the descriptor over to the caller, who closes it.
  int release();

 private:
  std::string path_;
  int fd_;
};

// Creates `folder`/zeda-NNNN.png with the first free number from 0001 on. The file
// is created exclusively, so that an existing file is never overwritten, not even
// one that appears meanwhile. Fails, with one line, when no name is free (EEXIST)
// or the folder is not writable.
Result<ScreenshotFile> next_screenshot_path(const std::string& folder);

// Saves `page` as the next free zeda-NNNN.png in `folder`. Gives the file's path,
// or fails with one line; a partly written file is removed.
Result<std::string> save_screenshot(const Page& page, const std::string& folder);

// The window's screenshots, saved in the current folder.
class ScreenshotSaver final : public PictureSaver {
 public:
  Result<std::string> save(const Page& page) override { return save_screenshot(page, ""); }
};

}  // namespace zeda
