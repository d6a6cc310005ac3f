// SPDX-License-Identifier: MIT
#include "media/screenshot.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "media/numbered_file.h"
#include "testing/fake_host.h"
#include "testing/memory_files.h"
#include "testing/result_support.h"

namespace zeda {
namespace {

namespace fs = std::filesystem;
using testing::MemoryFolder;

// A fresh folder for one test, removed with everything in it afterwards.
class TempFolder {
 public:
  // mkdtemp overwrites the X characters in place, so the pattern has to be a mutable string.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zeda-shot-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct DecodedPng {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int colour_type = -1;
  std::vector<std::uint32_t> palette;
  std::vector<std::uint8_t> indices;  // one per pixel, row by row
};

// Reads a palette PNG from its bytes with libpng's own reader; false when libpng
// rejects it.
bool read_png(const std::string& bytes, DecodedPng& out) {
  struct Cursor {
    const std::string& bytes;
    std::size_t at = 0;
  } cursor{bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &cursor, [](png_structp reader, png_bytep data, png_size_t size) {
    auto& from = *static_cast<Cursor*>(png_get_io_ptr(reader));
    if (size > from.bytes.size() - from.at) png_error(reader, "the file ends early");
    std::memcpy(data, from.bytes.data() + from.at, size);
    from.at += size;
  });
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colour_type = png_get_color_type(png, info);
  png_colorp colours = nullptr;
  int count = 0;
  if (png_get_PLTE(png, info, &colours, &count) != 0) {
    for (int i = 0; i < count; ++i) {
      out.palette.push_back(static_cast<std::uint32_t>(colours[i].red << 16 |
                                                       colours[i].green << 8 | colours[i].blue));
    }
  }
  png_set_packing(png);  // one byte per index, whatever the bit depth
  png_read_update_info(png, info);
  out.indices.resize(static_cast<std::size_t>(out.width) * out.height);
  for (png_uint_32 y = 0; y < out.height; ++y) {
    png_read_row(png, &out.indices[static_cast<std::size_t>(y) * out.width], nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A page with a pixel of every colour in each corner region and a band of all 16
// along the middle row.
Page test_page() {
  // The background is colour 0, and colours 0 to 15 sit at columns 150 to 165 of row 100. The four
  // corners differ from each other, so a flipped picture would not match.
  Page page{};
  for (int colour = 0; colour < 16; ++colour) {
    page[static_cast<std::size_t>(100) * kColumns + 150 + colour] =
        static_cast<std::uint8_t>(colour);
  }
  page[0] = 12;                                               // top left
  page[kColumns - 1] = 9;                                     // top right
  page[static_cast<std::size_t>(kRows - 1) * kColumns] = 14;  // bottom left
  page[page.size() - 1] = 15;                                 // bottom right
  return page;
}

TEST(Screenshot, EachPixelBecomesAFiveBySixBlock) {
  MemoryFolder folder;
  const Page page = test_page();
  std::string error;
  const std::optional<std::string> saved =
      testing::split(save_screenshot(page, folder.path()), error);
  ASSERT_TRUE(saved) << error;
  const std::string path = folder.file("zeda-0001.png");
  EXPECT_EQ(*saved, path);

  DecodedPng png;
  ASSERT_TRUE(read_png(folder.bytes_of(path), png));
  EXPECT_EQ(png.width, 1600u);
  EXPECT_EQ(png.height, 1200u);
  EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(png.palette, std::vector<std::uint32_t>(kPalette.begin(), kPalette.end()));
  int wrong = 0;
  for (std::size_t y = 0; y < png.height && wrong < 10; ++y) {
    for (std::size_t x = 0; x < png.width; ++x) {
      const std::uint8_t want = page[(y / 6) * kColumns + x / 5];
      if (png.indices[y * png.width + x] != want) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << int{png.indices[y * png.width + x]}
                      << ", not " << int{want};
        if (++wrong == 10) break;
      }
    }
  }
  EXPECT_EQ(folder.files.open_descriptors(), std::vector<int>{});
}

TEST(Screenshot, NextNumberIsTheFirstFreeOne) {
  MemoryFolder folder;
  std::string error;
  {
    std::optional<ScreenshotFile> first =
        testing::split(next_screenshot_path(folder.path()), error);
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->path(), folder.file("zeda-0001.png"));
  }
  // A file of the user's in the way is skipped and left as it was, and so is a
  // link whose file is not there.
  folder.files.put(folder.file("zeda-0002.png"), "keep me");
  folder.files.make_link(folder.file("zeda-0003.png"), "missing.png");
  std::optional<ScreenshotFile> next = testing::split(next_screenshot_path(folder.path()), error);
  ASSERT_TRUE(next) << error;
  EXPECT_EQ(next->path(), folder.file("zeda-0004.png"));
  EXPECT_EQ(folder.bytes_of(folder.file("zeda-0002.png")), "keep me");
  EXPECT_EQ(folder.files.names(folder.path()),
            (std::vector<std::string>{"zeda-0001.png", "zeda-0002.png", "zeda-0003.png",
                                      "zeda-0004.png"}));
}

// Every name taken is one line, and nothing is created.
TEST(Screenshot, NoFreeNumberIsOneLine) {
  MemoryFolder folder;
  for (int number = 1; number <= kLastFileNumber; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "zeda-%04d.png", number);
    folder.files.put(folder.file(name), "");
  }
  std::string error;
  EXPECT_FALSE(testing::split(save_screenshot(test_page(), folder.path()), error));
  EXPECT_EQ(error, "no free screenshot name left in /r");
  EXPECT_EQ(folder.names().size(), static_cast<std::size_t>(kLastFileNumber));
}

TEST(Screenshot, SaveWritesTheNextFileAndNeverOverwrites) {
  MemoryFolder folder;
  folder.files.put(folder.file("zeda-0001.png"), "older");
  std::string error;
  const std::optional<std::string> saved =
      testing::split(save_screenshot(test_page(), folder.path()), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(*saved, folder.file("zeda-0002.png"));
  DecodedPng png;
  EXPECT_TRUE(read_png(folder.bytes_of(*saved), png));
  EXPECT_EQ(folder.bytes_of(folder.file("zeda-0001.png")), "older");
}

TEST(Screenshot, UnwritableFolderIsOneLineOfError) {
  struct Case {
    const char* folder;
    const char* error;
  };
  const Case cases[] = {
      {"/nonexistent-folder/sub",
       "cannot create /nonexistent-folder/sub/zeda-0001.png: No such file or directory"},
      {"/locked", "cannot create /locked/zeda-0001.png: Permission denied"},
      {"/file", "cannot create /file/zeda-0001.png: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    testing::MemoryFiles files;
    const HostOverride in_place(files);
    files.make_folder("/locked", 0555);
    files.put("/file", "");
    std::string error;
    EXPECT_FALSE(testing::split(save_screenshot(test_page(), c.folder), error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(files.names("/locked"), std::vector<std::string>{});
  }
}

// The file's bytes go out through the program's write loop: a write that takes part
// is carried on, and a write or a close that fails is one line, the file removed.
TEST(Screenshot, TheFileIsWrittenThroughTheHostAndAFailureRemovesIt) {
  std::string error;
  std::string png;
  {
    MemoryFolder folder;
    ASSERT_TRUE(testing::split(save_screenshot(test_page(), folder.path()), error)) << error;
    png = folder.bytes_of(folder.file("zeda-0001.png"));
  }
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  struct Case {
    const char* what;
    std::vector<testing::FakeHost::Step> writes;
    int closed;
    int fails;  // the reason in the line, 0 when saved
  };
  const Case cases[] = {
      {"taken at once", {}, 0, 0},
      {"taken in parts", {{100}, {-EINTR}, {1}}, 0, 0},
      {"a full disk", {{100}, {-ENOSPC}}, 0, ENOSPC},
      {"the close loses the last", {}, -EIO, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost fake;
    fake.creatable["zeda-0001.png"] = 5;
    fake.closes[5] = c.closed;
    fake.writes.assign(c.writes.begin(), c.writes.end());
    std::optional<std::string> saved;
    {
      const HostOverride in_place(fake);
      saved = testing::split(save_screenshot(test_page(), ""), error);
    }
    const auto called = [&](const std::string& call) {
      return std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end();
    };
    EXPECT_TRUE(called("close 5"));
    EXPECT_EQ(called("remove zeda-0001.png"), c.fails != 0);
    if (c.fails == 0) {
      EXPECT_EQ(saved, "zeda-0001.png") << error;
      EXPECT_TRUE(fake.written == png) << fake.written.size() << " bytes, not " << png.size();
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(error, "cannot write zeda-0001.png: " + std::string(std::strerror(c.fails)));
    }
  }
}

}  // namespace
}  // namespace zeda

namespace zeda {
namespace {

// Files of this process may grow to `bytes` only, for the life of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, the
    // write fails with EFBIG instead, so this comes before the limit is lowered.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit drops; the hard one stays, so the destructor can raise the soft one
    // again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    // Restored after the limit, so that the old action is not back while the low limit still
    // holds.
    std::signal(SIGXFSZ, saved_handler_);
  }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

// A write that fails, at its first bytes, part-way or only at the close that
// flushes the last of them (a full disk), is an error naming the file, and the
// file is gone.
TEST(Screenshot, FailedWriteLeavesNoPartialFile) {
  TempFolder folder;
  std::string error;
  ASSERT_TRUE(testing::split(save_screenshot(test_page(), folder.path()), error)) << error;
  const auto whole = static_cast<rlim_t>(fs::file_size(folder.path() + "/zeda-0001.png"));
  fs::remove(folder.path() + "/zeda-0001.png");
  ASSERT_GT(whole, 100u);
  for (const rlim_t room : {rlim_t{0}, rlim_t{100}, whole - 1}) {
    SCOPED_TRACE(room);
    {
      FileSizeLimit limit(room);
      EXPECT_FALSE(testing::split(save_screenshot(test_page(), folder.path()), error));
    }
    EXPECT_EQ(error.rfind("cannot write " + folder.path() + "/zeda-0001.png: ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(folder.path() + "/zeda-0001.png"));
  }
  // The next screenshot takes the number again.
  const std::optional<std::string> saved =
      testing::split(save_screenshot(test_page(), folder.path()), error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(*saved, folder.path() + "/zeda-0001.png");
}

}  // namespace
}  // namespace zeda
