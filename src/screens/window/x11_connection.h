#pragma once

#include <SDL2/SDL.h>

namespace zeda {

// The socket of the X server connection that `window` lives on, or -1 when the
// window is not an X11 one. Readable means the server has sent something.
int x11_connection(SDL_Window* window);

}  // namespace zeda
