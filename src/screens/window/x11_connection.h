// SPDX-License-Identifier: MIT
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace zeda {

// The socket of the X server connection that `window` lives on, or -1 when the
// window is not an X11 one. Readable means the server has sent something.
int x11_connection(SDL_Window* window);

// Makes the faults of the X connection end the program in order, where Xlib by
// default exits at once with nothing finished: an error the server reports (the
// window destroyed by another client) asks for the end, with one line on stderr in
// words, and the program's status is 1; the connection lost (the server gone, the
// session ended) abandons the program (see abandon_program), since Xlib must not get
// control back, and its status is 1 too. Does nothing when the window is not an X11
// one. Xlib is the one SDL loaded.
// With `quiet`, a window that is gone ends the show in order without a line, status
// 0: the screensaver's window, which its owner destroys when it is done with it.
void watch_x11_faults(SDL_Window* window, bool quiet = false);

// The root window of the X display that DISPLAY names, or 0 when there is none.
// Call after SDL's video is started (SDL has loaded Xlib).
unsigned long x11_root_window();

// Why the X window `id`, which another client made, cannot be drawn into ("there
// is no such window", ...), or "" when it can. Asked on a connection of its own.
// Call after SDL's video is started (SDL has loaded Xlib).
std::string x11_window_unusable(unsigned long id);

// Makes the server tell SDL when `window`, which another client made, changes size,
// is exposed or is destroyed, and lets the destruction through to SDL's queue as a
// window-manager event (see x11_window_destroyed). Returns false when the window is
// not an X11 one.
bool follow_given_window(SDL_Window* window);

// Whether `event` says that the X window `id` was destroyed.
bool x11_window_destroyed(const SDL_Event& event, unsigned long id);

// Offers the window manager every icon of the window (_NET_WM_ICON holds them one
// after another, each its width, height and 0xAARRGGBB pixels), so that it picks
// the one drawn for the size it shows rather than shrinking or enlarging one. Does
// nothing when the window is not an X11 one; false when it could not be set.
bool offer_x11_icons(SDL_Window* window);

// After the window is destroyed and before SDL closes the connection: waits for the
// server to answer everything sent, so that its errors (about a window another
// client destroyed) still come to the handler of watch_x11_faults, not to Xlib's,
// which SDL puts back and which exits.
void settle_x11_faults();

}  // namespace zeda
