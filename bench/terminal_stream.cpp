// SPDX-License-Identifier: MIT
// What the terminal is sent for the show's pictures, written to a file so that a
// real terminal can be fed it as fast as it takes it (bench/terminal_cost.py), and
// its bytes a second of show.
//
//   zeda_terminal_stream KIND COLUMNS ROWS CELL_WIDTH CELL_HEIGHT PHASE FILE
//
// KIND: sixel (256 registers, images up to 1000 x 1000), sixel16 (16 registers, as
// xterm has as a VT340 unless told more), kitty (images edited),
// kitty-whole (a kitty terminal that edits no image), text (half blocks, the 16
// colours). PHASE: drawing (every picture of the drawing, at 70 a second) or
// playback (its first ten seconds, after the drawing, whose bytes go
// to FILE.before; FILE.before is empty for the drawing). Prints "PICTURES BYTES
// BYTES_PER_SECOND" on stdout.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_rig.h"
#include "screens/terminal/terminal_encoder.h"
#include "screens/terminal/terminal_graphics.h"

namespace zeda {
namespace {

// A screen that keeps every picture the show gives it.
class KeepingScreen final : public Screen {
 public:
  Result<void> open() override { return {}; }
  void show(const Page& page) override { shown.push_back(page); }
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override {}
  std::vector<Page> shown;
};

// No key, until the show has given `limit` pictures to `screen`: then the input ends.
class KeysUntil final : public KeySource {
 public:
  KeysUntil(const KeepingScreen& screen, std::size_t limit) : screen_(screen), limit_(limit) {}
  std::optional<KeyString> poll() override {
    if (screen_.shown.size() >= limit_) return std::nullopt;
    return KeyString();
  }
  bool wait_for_any_key() override { return true; }

 private:
  const KeepingScreen& screen_;
  std::size_t limit_;
};

// The drawing's pictures and then `playback` pictures of the playback, as the
// show gives them at 70 a second.
std::vector<Page> show_pictures(std::size_t drawing, std::size_t playback) {
  VirtualClock clock;
  KeepingScreen screen;
  KeysUntil keys(screen, drawing + playback);
  NullTextOut out;
  const std::unique_ptr<Show> show =
      make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  show->run();
  return screen.shown;
}

std::vector<Page> drawing_pictures() {
  KeepingScreen screen;
  bench::draw_scene_on(screen);
  return screen.shown;
}

int run(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(
        stderr,
        "usage: %s sixel|sixel16|kitty|kitty-whole|text COLUMNS ROWS CELL_WIDTH CELL_HEIGHT "
        "drawing|playback FILE\n",
        argv[0]);
    return 2;
  }
  const std::string_view kind = argv[1];
  const PixelGrid grid{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                       std::atoi(argv[5])};
  const std::string_view phase = argv[6];
  // Playback comes after the drawing, whose bytes go to FILE.before: the terminal
  // has what the drawing left it.
  const std::vector<Page> drawing = drawing_pictures();
  std::vector<Page> pictures;
  if (phase == "drawing") {
    pictures = drawing;
  } else {
    const std::vector<Page> all = show_pictures(drawing.size(), 700);
    pictures.assign(all.begin() + static_cast<std::ptrdiff_t>(drawing.size()), all.end());
  }
  std::string before;
  std::string bytes;
  TerminalEncoder text;
  GraphicsEncoder graphics;
  if (kind == "text") {
    text.reset(TerminalSize{grid.columns, grid.rows}, ColourMode::kAnsi16);
  } else {
    GraphicsLimits limits;
    TerminalGraphics chosen = TerminalGraphics::kKitty;
    if (kind == "sixel" || kind == "sixel16") {
      chosen = TerminalGraphics::kSixel;
      limits.colour_registers = kind == "sixel" ? 256 : 16;
    } else {
      limits.max_width = limits.max_height = 1 << 14;
      limits.kitty_edits = kind == "kitty";
    }
    graphics.reset(chosen, grid, limits);
  }
  const auto encode = [&](const Page& page, std::string& out) {
    if (kind == "text") {
      text.encode(page, out);
    } else {
      graphics.encode(page, out);
    }
  };
  if (phase != "drawing") {
    for (const Page& page : drawing) encode(page, before);
  }
  for (const Page& page : pictures) encode(page, bytes);
  const std::string path = argv[7];
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::ofstream(path + ".before", std::ios::binary)
      .write(before.data(), static_cast<std::streamsize>(before.size()));
  const double seconds = static_cast<double>(pictures.size()) / 70.0;
  std::printf("%zu %zu %.0f\n", pictures.size(), bytes.size(),
              static_cast<double>(bytes.size()) / seconds);
  return 0;
}

}  // namespace
}  // namespace zeda

int main(int argc, char** argv) { return zeda::run(argc, argv); }
