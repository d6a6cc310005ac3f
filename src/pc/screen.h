// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/result.h"
#include "pc/keyboard.h"
#include "pc/page.h"

namespace zeda {

// What the show is doing, for a screen that tells it (the window's title).
struct ShowState {
  bool playback = false;          // false: the scene is being drawn
  std::int64_t frames_drawn = 0;  // the frames of the scene shown so far
  std::int64_t scene_frames = 0;  // the frames of the whole scene
  double frame_delay = 0;         // the playback's wait between pages, in passes
  double start_frame_delay = 0;   // the wait the show starts with: speed 1
  bool paused = false;
  friend bool operator==(const ShowState&, const ShowState&) = default;
};

// The machine behind a screen, as the screen's own keys reach it (the window's
// Pause key) and as its title tells it.
class ScreenHost {
 public:
  virtual ~ScreenHost() = default;
  virtual ShowState show_state() const = 0;
  // Freezes the machine's time (true), or lets it go on where it stopped.
  virtual void set_paused(bool paused) = 0;
  // The show's time now, which stands still while it is paused: the time the
  // pictures shown are stamped with, and so the recordings' time too.
  virtual std::int64_t show_time_ns() = 0;
};

// A surface that shows the visible page: a window, a terminal, or nothing. The
// pages, the pixel mapping and the pacing live in the display layer; a screen only
// shows the pictures it is given and reports its events.
class Screen {
 public:
  virtual ~Screen() = default;

  // Makes the surface ready to show the graphics mode. Fails, with one line for the
  // user, when there is nothing to show it on.
  virtual Result<void> open() = 0;
  // Shows `page` as the picture on screen now; pacing is the caller's business.
  virtual void show(const Page& page) = 0;
  // Whether show() looks at the page's pixels: a screen that shows nothing leaves
  // them unread, and the display then need not make the picture it would be given.
  virtual bool reads_pictures() const { return true; }
  // Handles pending events, waiting at most `timeout_ns` for the first one (0: do
  // not wait). Keys typed on this screen go to `keys`; a request to close the
  // screen calls request_end().
  virtual void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) = 0;
  // The machine this screen shows, or nullptr; not owned. A screen that has host
  // keys or tells the show's state keeps it.
  virtual void attach(ScreenHost* /*host*/) {}
  // Gives the surface back, so that the text screen found at start is in view.
  // Called once after a successful open; also safe when never opened.
  virtual void close() = 0;
};

// Keeps the picture on screen when the user asks for a copy (the window's
// screenshot keys). Gives the name the copy was saved under, or fails with the
// reason in one line.
class PictureSaver {
 public:
  virtual ~PictureSaver() = default;
  virtual Result<std::string> save(const Page& page) = 0;
};

// Starts and stops a recording of the pictures shown, when the user asks (the
// window's recording key). The pictures reach it from the presenter.
class RecordingSwitch {
 public:
  virtual ~RecordingSwitch() = default;
  // Starts recording from the next picture on, at `now_ns`, into a new file. Gives
  // the file's name, or fails with one line.
  virtual Result<std::string> start(std::int64_t now_ns) = 0;
  // Completes the recording as shown up to `now_ns`. Gives the name of the complete
  // file, or fails with one line (the file is then dropped).
  virtual Result<std::string> stop(std::int64_t now_ns) = 0;
  // Whether a recording is being made.
  virtual bool recording() const = 0;
  // The extension of the files the recordings are made in: "mp4", "webm", "gif".
  virtual std::string extension() = 0;
  // A line for the user from the last start (why the recording is not the video
  // meant), said once; "" when there is none.
  virtual std::string take_notice() { return {}; }
};

}  // namespace zeda
