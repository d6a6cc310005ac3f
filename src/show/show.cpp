// SPDX-License-Identifier: MIT
#include "show/show.h"

#include "host/program_end.h"
#include "logic/scene/scene.h"

namespace zeda {

namespace {

std::unique_ptr<KeySource> make_keys(const KeyInput& input, Presenter& presenter) {
  switch (input.kind) {
    case KeyInput::Kind::kConsole:
      return std::make_unique<ConsoleKeys>(presenter);
    case KeyInput::Kind::kStream:
      return std::make_unique<StreamKeys>(input.fd, presenter);
    case KeyInput::Kind::kGiven:
      break;
  }
  return nullptr;
}

}  // namespace

Show::Show(Screen& screen, Clock& clock, const StartupRecord& record, int page_count,
           KeyInput keys_in, TextOut& out, TextOut& err)
    : presenter(screen, clock),
      display(page_count, presenter),
      screen_(screen),
      own_keys_(make_keys(keys_in, presenter)),
      keys(own_keys_ ? *own_keys_ : *keys_in.given),
      services(record, display, presenter, keys, out, err) {
  screen_.attach(this);
}

Show::~Show() { screen_.attach(nullptr); }

ShowState Show::show_state() const {
  ShowState state;
  state.playback = services.in_playback();
  state.frames_drawn = services.frames_drawn();
  state.scene_frames = kSceneFrames;
  state.frame_delay = static_cast<double>(s.frame_delay.value());
  state.start_frame_delay = kStartFrameDelay;
  state.paused = presenter.paused();
  return state;
}

ShowEnd Show::run() {
  try {
    main_script(s, services);
  } catch (const ProgramEnd&) {
    // The orderly end, or the end after the fatal report: every owner of a window,
    // a terminal mode or a file has restored what it took while unwinding here.
  }
  services.finish();
  return services.fatal_reported() ? ShowEnd::kFatalReport : ShowEnd::kOrderly;
}

}  // namespace zeda
