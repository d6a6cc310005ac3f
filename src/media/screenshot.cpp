// SPDX-License-Identifier: MIT
#include "media/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>  // snprintf
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/text_out.h"
#include "media/numbered_file.h"

namespace zeda {

namespace {

// The screenshot as a PNG file's bytes; none, with libpng's reason in `error`,
// when it cannot be made.
std::optional<std::vector<png_byte>> png_bytes(const Page& page, std::string& error) {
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
  // Made in memory, so that the file is written by the program's own write loop:
  // the first call measures, the second fills.
  png_alloc_size_t size = 0;
  std::vector<png_byte> bytes;
  bool made = png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), kScreenshotWidth,
                                        colours.data()) != 0;
  if (made) {
    bytes.resize(size);
    made = png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(),
                                     kScreenshotWidth, colours.data()) != 0;
    bytes.resize(size);
  }
  if (!made) error = image.message;
  png_image_free(&image);
  if (!made) return std::nullopt;
  return bytes;
}

// Writes the screenshot to `fd` and closes it; false, with one line in `error`
// naming `path`, when it did not all get out.
bool write_png_and_close(const Page& page, int fd, const std::string& path, std::string& error) {
  const std::optional<std::vector<png_byte>> bytes = png_bytes(page, error);
  int failure = 0;
  if (bytes) {
    failure = error_code(write_all(
        fd, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  } else {
    error = "cannot write " + path + ": " + error;
  }
  // The close can report the last of the file lost, so it is a write's failure too.
  const int closed = host().close(fd);
  if (bytes && failure == 0 && closed < 0) failure = -closed;
  if (failure != 0) error = "cannot write " + path + ": " + std::strerror(failure);
  return bytes && failure == 0;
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

std::optional<std::string> save_screenshot(const Page& page, const std::string& folder,
                                           std::string& error) {
  std::optional<ScreenshotFile> created = next_screenshot_path(folder, error);
  if (!created) return std::nullopt;
  const std::string path = created->path();
  if (!write_png_and_close(page, created->release(), path, error)) {
    host().remove(path);
    return std::nullopt;
  }
  return path;
}

}  // namespace zeda
