// SPDX-License-Identifier: MIT
// Draws the scene as the program does, with no screen and no time passing, and
// writes the six pages that playback then replays: those of the whole scene, or
// those of a show whose Enter was taken by keyboard read N (counting from 1).
//
//   scene_pages [--enter-at N] [--raw]
//
// Prints each page's FNV-1a checksum in hexadecimal, page 1 first, one a line; with
// --raw, writes the pages' colour indices instead (6 x 320 x 200 bytes). The native
// and the WebAssembly builds of this program must print the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/clock.h"
#include "host/text_out.h"
#include "logic/frames/playback.h"
#include "logic/scene/scene.h"
#include "show/show.h"
#include "testing/show_support.h"

namespace {

std::uint64_t checksum(const zeda::Page& page) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::uint8_t p : page) hash = (hash ^ p) * 1099511628211ull;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  long enter_at = 0;
  bool raw = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--enter-at") == 0 && i + 1 < argc) {
      char* end = nullptr;
      enter_at = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || enter_at < 0) enter_at = -1;
    } else if (std::strcmp(argv[i], "--raw") == 0) {
      raw = true;
    } else {
      enter_at = -1;
    }
    if (enter_at < 0) {
      std::fputs("usage: scene_pages [--enter-at N] [--raw]\n", stderr);
      return 2;
    }
  }

  zeda::testing::BlankScreen screen;
  zeda::VirtualClock clock;
  // No key until read `enter_at`, which takes Enter; then no key again.
  zeda::testing::ScriptedKeys keys;
  keys.end_after_script = false;
  if (enter_at > 0) {
    keys.keys.assign(static_cast<std::size_t>(enter_at - 1), zeda::KeyString());
    keys.keys.push_back(zeda::kEnterKey);
  }
  zeda::NullTextOut out;
  const std::unique_ptr<zeda::Show> show =
      zeda::make_show(screen, clock, {}, 8, zeda::KeyInput::from(keys), out, out);
  zeda::start_scene(show->s, show->services);
  try {
    zeda::draw_scene(show->s, show->services);
  } catch (const zeda::EnterPlayback&) {
    // Enter during a frame: the pages stay as that frame left them.
  }

  for (int number = 1; number <= 6; ++number) {
    const zeda::Page& page = show->display.page(number);
    if (raw) {
      std::fwrite(page.data(), 1, page.size(), stdout);
    } else {
      std::printf("%016llx\n", static_cast<unsigned long long>(checksum(page)));
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
