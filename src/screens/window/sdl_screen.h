// SPDX-License-Identifier: MIT
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "pc/screen.h"
#include "picture/page.h"
#include "picture/sharp_scale.h"
#include "ports/picture_saver.h"
#include "ports/recording_switch.h"
#include "ports/screen_host.h"
#include "screens/window/display_watch.h"
#include "screens/window/help_overlay.h"
#include "screens/window/window_module.h"

namespace zeda {

// The 4:3 area of a `width` x `height` drawable that the picture fills, centred.
SDL_Rect picture_area(int width, int height);

// The largest whole scale, at most `scale`, whose window (scale x 320 by scale x 240)
// fits a desktop of `width` x `height`; 1 when not even that fits.
int fitting_scale(int scale, int width, int height);

// Whether a graphical display answers, so that a window could be opened on it.
bool graphical_display_answers();

// An SDL2 window titled "zeda". The 320 x 200 picture fills a 4:3 area centred in
// the window, black around it. Scaling is sharp: nearest-neighbour up to the next
// whole multiple of 320 x 200, then linear down to the area, so that pixels stay
// crisp and every row is as thick as its neighbours. The scaling is done here, into
// the window's own surface, and only where the picture changed, so that showing
// a picture needs no graphics driver and little work. The window redraws itself on
// expose and resize, Alt+Enter toggles desktop fullscreen, and PrintScreen or
// Ctrl+F5 (desktops often keep PrintScreen for themselves) saves the picture as
// zeda-NNNN.png in the current folder, saying so in the title for a moment, and
// Ctrl+Shift+F5 (or Ctrl+Alt+F5, where the desktop passes it on) starts and stops a
// recording (the title says that it records, then
// names the complete file for a moment); none of these keys is passed on. So are
// Pause, which freezes the show (any other key of the PC's lets it go on again, as
// the PC's Pause did, and is taken by that; while paused a mark in the top right
// corner says so), and F1, which shows the keys over the picture. The help and the
// pause mark are drawn in the window only, never in the pages, screenshots or
// recordings. The title tells what the show is
// doing. The window carries the show's icon, and hides the pointer while it is full
// screen.
class SdlScreen final : public Screen {
 public:
  // `saver` keeps the screenshots and `recordings` makes the recordings by key;
  // nullptr when this build cannot make them.
  SdlScreen(WindowOptions options, PictureSaver* saver, Clock& clock,
            RecordingSwitch* recordings = nullptr)
      : options_(options), saver_(saver), clock_(clock), recordings_(recordings) {}
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;
  ~SdlScreen() override { close(); }

  Result<void> open() override;
  void show(const Page& page) override;
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void attach(ScreenHost* host) override { host_ = host; }
  void close() override;
  // The window, while open: for the tests, which look at its pixels.
  SDL_Window* window() const { return window_; }

 private:
  // Scales what `changes` (if any) made to the kept page into the window's surface
  // and shows it; `all` shows the whole window. A new surface is drawn whole.
  void draw(const PageChanges* changes, bool all);
  // On X11: whether SDL has events to look at, waiting up to `timeout_ns` for the
  // server to send any.
  bool events_waiting(std::int64_t timeout_ns);
  // Makes the window, or takes the one given; fails with the reason.
  Result<SDL_Window*> make_window(const std::string& driver);
  // Destroys the window and stops SDL's video.
  void close_window();
  // Starts (`start`) or stops the recording by key, out of the display's calls.
  Result<std::string> start_or_stop_recording(bool start);
  // Takes a new surface: its size, the scaling tables, a black letterbox.
  bool prepare(SDL_Surface* surface);
  // Scales `part` of the kept page into the surface, or, when `part` is empty,
  // what `changes` made to it, setting `part` to the part rewritten.
  bool scale(SDL_Surface* surface, ScaleRect& part, const PageChanges* changes);
  void handle_event(const SDL_Event& event, KeyBuffer& keys, bool& redraw);
  // A change of the window: its close, its size, its being shown again.
  void handle_window_event(const SDL_WindowEvent& event, bool& redraw);
  // A key pressed: the window's own keys, or one for the show.
  void handle_key_down(const SDL_KeyboardEvent& event, KeyBuffer& keys);
  // Gives the window its icons, every size there is.
  void set_icons();
  void toggle_fullscreen();
  // The pointer is hidden over a full-screen picture and shown in a window.
  void show_pointer_as_fits();
  void take_screenshot();
  void toggle_help();
  void toggle_pause();
  // Shows the pause mark over the picture while the show is paused, and takes it
  // away once it goes on.
  void mark_pause_as_it_is();
  // Ctrl+Shift+F5: starts a recording, or completes the one being made.
  void switch_recording();
  // The time the recordings by key start and stop at: the show's.
  std::int64_t show_time_ns();
  // Says `note` in the title for a moment (`for_ns`).
  void note_in_title(const std::string& note, std::int64_t for_ns = 2'000'000'000);
  // Tells, on stderr and in the title, of a recording by key that a failure
  // stopped.
  void tell_stopped_recording();
  // The title's part that tells of a recording by key: "recording zeda-0001.mp4"
  // while one is made, else "".
  std::string recording_title() const;
  // The title without a note: what the show is doing, and the recording by key.
  std::string plain_title() const;
  // Lets the title tell the show's state again once a note has been shown long
  // enough.
  void restore_title();
  // Sets the title for the show's state, when that changed; a drawing's frame
  // count only now and then.
  void update_title();

  WindowOptions options_;
  PictureSaver* saver_;
  Clock& clock_;
  RecordingSwitch* recordings_;
  std::string recording_name_;  // the file of the recording by key being made
  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  unsigned long given_id_ = 0;      // the X window drawn into, when it is another program's
  Page page_{};                     // the picture on screen, for redraws and screenshots
  bool surface_stale_ = true;       // the surface is new or of another size: draw all of it
  SDL_Surface* surface_ = nullptr;  // the window's surface that was drawn last
  int surface_width_ = 0;
  int surface_height_ = 0;
  SDL_Rect area_{};
  SharpTables tables_;
  // The scaled picture when the window's pixels are not 0xRRGGBB words.
  SDL_Surface* staging_ = nullptr;
  int connection_ = -1;     // the X server's socket, when the window is on X11
  bool events_due_ = true;  // SDL talked to the server since it last looked for events
  std::int64_t last_look_ns_ = 0;
  bool title_note_ = false;  // the title says a screenshot was saved, until:
  std::int64_t title_restore_ns_ = 0;
  ScreenHost* host_ = nullptr;
  bool titled_ = false;  // the title tells title_state_, set at:
  ShowState title_state_{};
  std::string title_recording_;  // the recording the title told of
  std::int64_t title_set_ns_ = 0;
  bool help_shown_ = false;
  std::vector<HelpLine> help_;  // the help's lines, once shown
  bool pause_marked_ = false;   // the pause mark is over the picture
  // Ends the program, its recordings complete, when the X server stops answering
  // after the end was asked for.
  DisplayWatch watch_;
};

}  // namespace zeda
