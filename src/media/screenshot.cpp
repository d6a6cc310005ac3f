// SPDX-License-Identifier: MIT
#include "media/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/host.h"
#include "media/numbered_file.h"

namespace zeda {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes the screenshot to `file`, which the caller closes; libpng reports its own
// failures in `error`.
bool write_png(const Page& page, std::FILE* file, std::string& error) {
  std::vector<png_byte> pixels(static_cast<std::size_t>(kScreenshotWidth) * kScreenshotHeight);
  for (int y = 0; y < kScreenshotHeight; ++y) {
    const std::uint8_t* source =
        &page[static_cast<std::size_t>(y / kScreenshotPixelHeight) * kColumns];
    png_byte* row = &pixels[static_cast<std::size_t>(y) * kScreenshotWidth];
    for (int x = 0; x < kScreenshotWidth; ++x) row[x] = source[x / kScreenshotPixelWidth] & 15;
  }
  std::array<png_byte, 3 * kPalette.size()> colours{};
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    colours[3 * i] = static_cast<png_byte>(kPalette[i] >> 16);
    colours[3 * i + 1] = static_cast<png_byte>(kPalette[i] >> 8);
    colours[3 * i + 2] = static_cast<png_byte>(kPalette[i]);
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenshotWidth;
  image.height = kScreenshotHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = static_cast<png_uint_32>(kPalette.size());
  const int written =
      png_image_write_to_stdio(&image, file, 0, pixels.data(), kScreenshotWidth, colours.data());
  if (written == 0) error = image.message;
  png_image_free(&image);
  return written != 0;
}

}  // namespace

ScreenshotFile::ScreenshotFile(ScreenshotFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
  other.fd_ = -1;
}

ScreenshotFile::~ScreenshotFile() {
  if (fd_ >= 0) host().close(fd_);
}

int ScreenshotFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<ScreenshotFile> next_screenshot_path(const std::string& folder, std::string& error) {
  std::optional<NumberedFile> created = create_numbered_file(folder, "png", error);
  if (created) return ScreenshotFile(std::move(created->path), created->fd);
  if (error.empty()) {
    error = "no free screenshot name left in " + (folder.empty() ? std::string(".") : folder);
  }
  return std::nullopt;
}

bool write_screenshot_png(const Page& page, const std::string& path, std::string& error) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!write_png(page, file.get(), error)) {
    error = "cannot write " + path + ": " + error;
    return false;
  }
  if (std::fclose(file.release()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::optional<std::string> save_screenshot(const Page& page, const std::string& folder,
                                           std::string& error) {
  std::optional<ScreenshotFile> created = next_screenshot_path(folder, error);
  if (!created) return std::nullopt;
  const std::string path = created->path();
  const int fd = created->release();
  FilePtr file(::fdopen(fd, "wb"));
  if (!file) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    host().close(fd);
    host().remove(path);
    return std::nullopt;
  }
  bool ok = write_png(page, file.get(), error);
  if (!ok) error = "cannot write " + path + ": " + error;
  // The close flushes the last of the file, so its failure is a write failure too.
  if (std::fclose(file.release()) != 0 && ok) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    host().remove(path);
    return std::nullopt;
  }
  return path;
}

}  // namespace zeda
