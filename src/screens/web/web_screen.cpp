// SPDX-License-Identifier: MIT
#include "screens/web/web_screen.h"

#include <emscripten.h>

#include "screens/web/browser_keys.h"

namespace zeda {

namespace {

// Room for the longest browser key code that names a PC key, with space to spare:
// a longer code arrives cut short and names no key.
constexpr int kCodeSize = 32;

// clang-format off
EM_JS(void, page_picture, (const void* rgba, int bytes), {
  zedaPage.picture(HEAPU8.subarray(rgba, rgba + bytes));
});

// The oldest key the page has queued: its code into `code` and its state bits as
// the result, or -1 when none is waiting.
EM_JS(int, page_next_key, (char* code, int size), {
  const key = zedaPage.nextKey();
  if (!key) return -1;
  stringToUTF8(key.code, code, size);
  return key.state;
});
// clang-format on

// The RGBI colours in the canvas's byte order (R, G, B, A): little-endian words.
constexpr std::array<std::uint32_t, 16> rgba_palette() {
  std::array<std::uint32_t, 16> words{};
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t rgb = kPalette[i];
    words[i] = 0xFF000000u | (rgb & 0x00FF00u) | ((rgb >> 16) & 0xFFu) | ((rgb & 0xFFu) << 16);
  }
  return words;
}
constexpr std::array<std::uint32_t, 16> kRgbaPalette = rgba_palette();

void take_keys(KeyBuffer& keys) {
  char code[kCodeSize];
  for (int state; (state = page_next_key(code, kCodeSize)) >= 0;) {
    if (const std::optional<BiosKey> key = browser_key(code, static_cast<unsigned>(state))) {
      keys.push(*key);
    }
  }
}

}  // namespace

Result<void> WebScreen::open() { return {}; }

void WebScreen::show(const Page& page) {
  for (std::size_t i = 0; i < page.size(); ++i) rgba_[i] = kRgbaPalette[page[i] & 0x0F];
  page_picture(rgba_.data(), static_cast<int>(rgba_.size() * sizeof(rgba_[0])));
}

void WebScreen::handle_events(std::int64_t timeout_ns, KeyBuffer& keys) {
  take_keys(keys);
  if (timeout_ns <= 0) return;
  // The page queues the keys typed meanwhile; the wait is not cut short by them, as
  // the show looks at its keys only at its polls.
  clock_.sleep_for(timeout_ns);
  take_keys(keys);
}

}  // namespace zeda
