// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

#include "host/result.h"
#include "pc/keyboard.h"
#include "picture/page.h"
#include "ports/screen_host.h"

namespace zeda {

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

}  // namespace zeda
