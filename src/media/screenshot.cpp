// SPDX-License-Identifier: MIT
#include "media/screenshot.h"

#include <png.h>

#include <cerrno>
#include <cstdio>  // snprintf
#include <cstring>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "host/text_out.h"
#include "media/numbered_file.h"

namespace zeda {

namespace {

// The screenshot as a PNG file's bytes; fails, with libpng's reason, when they
// cannot be made.
Result<std::vector<png_byte>> png_bytes(const Page& page) {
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
  Error failure(0, made ? "" : image.message);
  png_image_free(&image);
  if (!made) return failure;
  return bytes;
}

// Writes the screenshot to `fd` and closes it; fails, with one line naming `path`,
// when it did not all get out.
Result<void> write_png_and_close(const Page& page, int fd, const std::string& path) {
  const Result<std::vector<png_byte>> bytes = png_bytes(page);
  int failure = 0;
  if (bytes) {
    failure = error_code(write_all(
        fd, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  }
  // The close can report the last of the file lost, so it is a write's failure too.
  const Result<void> closed = host().close(fd);
  if (!bytes) return Error{0, "cannot write " + path + ": " + bytes.error().words};
  if (failure == 0) failure = error_code(closed);
  if (failure != 0) return Error{failure, "cannot write " + path + ": " + std::strerror(failure)};
  return {};
}

}  // namespace

ScreenshotFile::ScreenshotFile(ScreenshotFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(other.fd_) {
  // Without this both objects would close the same descriptor.
  other.fd_ = -1;
}

ScreenshotFile::~ScreenshotFile() {
  if (fd_ >= 0) (void)host().close(fd_);
}

int ScreenshotFile::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<ScreenshotFile> next_screenshot_path(const std::string& folder) {
  Result<NumberedFile> created = create_numbered_file(folder, "png");
  if (created) return ScreenshotFile(std::move(created->path), created->fd);
  Error error = std::move(created).error();
  if (error.words.empty()) {
    error.words = "no free screenshot name left in " + (folder.empty() ? std::string(".") : folder);
  }
  return error;
}

Result<std::string> save_screenshot(const Page& page, const std::string& folder) {
  Result<ScreenshotFile> created = next_screenshot_path(folder);
  if (!created) return std::move(created).error();
  const std::string path = created->path();
  if (Result<void> written = write_png_and_close(page, created->release(), path); !written) {
    (void)host().remove(path);
    return std::move(written).error();
  }
  return path;
}

}  // namespace zeda
