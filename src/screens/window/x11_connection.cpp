#include "screens/window/x11_connection.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <string>

#include "host/abandon.h"
#include "host/program_end.h"
#include "host/standard_streams.h"
#include "host/text_out.h"

namespace zeda {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
Display* x11_display(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}

// The display whose faults are watched; SDL may hand Xlib's own handlers back
// once the window is gone, and the last errors are to be ours.
Display* g_watched = nullptr;

using IoErrorHandler = int (*)(Display*);
using ErrorHandler = int (*)(Display*, XErrorEvent*);

int on_io_error(Display*) { abandon_program("zeda: the connection to the X server was lost", 1); }

int on_error(Display*, XErrorEvent* error) {
  static bool reported = false;
  if (!reported) {
    reported = true;
    FdTextOut(kStandardError)
        .write("zeda: the X server refused a request (error " +
               std::to_string(static_cast<int>(error->error_code)) + ", request " +
               std::to_string(static_cast<int>(error->request_code)) +
               "): the window is gone; the show ends\n");
  }
  request_end();
  return 0;
}
#endif

}  // namespace

int x11_connection([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = x11_display(window);
  return display != nullptr ? ConnectionNumber(display) : -1;
#else
  return -1;
#endif
}

void watch_x11_faults([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  g_watched = x11_display(window);
  if (g_watched == nullptr) return;
  // SDL loads Xlib at run time, on its own: the library already in the process is
  // the one to set the handlers in. The handle only counts a reference.
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  auto* set_io_handler =
      reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(::dlsym(xlib, "XSetIOErrorHandler"));
  auto* set_handler =
      reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(::dlsym(xlib, "XSetErrorHandler"));
  if (set_io_handler != nullptr) set_io_handler(on_io_error);
  if (set_handler != nullptr) set_handler(on_error);
  ::dlclose(xlib);
#endif
}

void settle_x11_faults() {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = g_watched;
  g_watched = nullptr;
  if (display == nullptr) return;
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  if (auto* sync = reinterpret_cast<int (*)(Display*, int)>(::dlsym(xlib, "XSync"))) {
    sync(display, 0);
  }
  ::dlclose(xlib);
#endif
}

}  // namespace zeda
