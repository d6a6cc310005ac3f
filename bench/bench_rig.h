// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "logic/scene/scene.h"
#include "screens/none/none_screen.h"
#include "show/show.h"

namespace zeda::bench {

// A keyboard on which no key is ever pressed.
class NoKeys final : public KeySource {
 public:
  std::optional<KeyString> poll() override { return KeyString(); }
  bool wait_for_any_key() override { return true; }
};

// The program's services on a screen that shows nothing, a virtual clock and a
// keyboard with no key pressed: what is left is the program's own work.
struct SceneRig {
  VirtualClock clock;
  NoneScreen screen{-1, clock};
  NoKeys keys;
  NullTextOut out;
  std::unique_ptr<Show> show = make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  Presenter& presenter = show->presenter;
  Display& display = show->display;
  Services& services = show->services;
  Shared& s = show->s;
};

inline std::unique_ptr<SceneRig> make_rig() { return std::make_unique<SceneRig>(); }

// The whole scene drawn onto `screen`, on a virtual clock with no key pressed.
inline void draw_scene_on(Screen& screen) {
  VirtualClock clock;
  NoKeys keys;
  NullTextOut out;
  const std::unique_ptr<Show> show =
      make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
  start_scene(show->s, show->services);
  draw_scene(show->s, show->services);
}

// Pages 1 to 6 once the whole scene is drawn: the pictures of playback.
inline const std::array<Page, 6>& final_pages() {
  static const std::array<Page, 6> pages = [] {
    const std::unique_ptr<SceneRig> rig = make_rig();
    start_scene(rig->s, rig->services);
    draw_scene(rig->s, rig->services);
    std::array<Page, 6> result{};
    for (int i = 0; i < 6; ++i) result[static_cast<std::size_t>(i)] = rig->display.page(i + 1);
    return result;
  }();
  return pages;
}

}  // namespace zeda::bench
