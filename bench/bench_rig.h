#pragma once

#include <memory>
#include <optional>
#include <string_view>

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

}  // namespace zeda::bench
