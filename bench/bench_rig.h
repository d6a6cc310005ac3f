#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "control/scene.h"
#include "control/shared.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/key_source.h"
#include "services/none_screen.h"
#include "services/pages.h"
#include "services/presenter.h"
#include "services/services.h"

namespace zeda::bench {

// Text that goes nowhere.
class NullOut final : public TextOut {
 public:
  void write(std::string_view) override {}
};

// A keyboard on which no key is ever pressed.
class NoKeys final : public KeySource {
 public:
  std::optional<KeyString> poll() override { return KeyString(); }
  bool wait_for_any_key() override { return true; }
};

// The program's services on a screen that shows nothing, a virtual clock and a
// keyboard with no key pressed: what is left is the program's own work.
struct SceneRig {
  NoneScreen screen;
  VirtualClock clock;
  Presenter presenter{screen, clock};
  Display display{8, presenter};
  NoKeys keys;
  NullOut out;
  NullOut err;
  Services io{{}, display, presenter, keys, out, err};
  Shared s;
};

// The rig holds eight pages: keep it off the stack.
inline std::unique_ptr<SceneRig> make_rig() { return std::make_unique<SceneRig>(); }

// Pages 1 to 6 once the whole scene is drawn: the pictures of playback.
inline const std::array<Page, 6>& final_pages() {
  static const std::array<Page, 6> pages = [] {
    const std::unique_ptr<SceneRig> rig = make_rig();
    start_scene(rig->s, rig->io);
    draw_scene(rig->s, rig->io);
    std::array<Page, 6> result{};
    for (int i = 0; i < 6; ++i) result[static_cast<std::size_t>(i)] = rig->display.page(i + 1);
    return result;
  }();
  return pages;
}

}  // namespace zeda::bench
