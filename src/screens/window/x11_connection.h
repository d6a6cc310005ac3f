#pragma once

#include <SDL2/SDL.h>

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
void watch_x11_faults(SDL_Window* window);

// After the window is destroyed and before SDL closes the connection: waits for the
// server to answer everything sent, so that its errors (about a window another
// client destroyed) still come to the handler of watch_x11_faults, not to Xlib's,
// which SDL puts back and which exits.
void settle_x11_faults();

}  // namespace zeda
