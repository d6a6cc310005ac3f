// SPDX-License-Identifier: MIT
#include "screens/window/x11_connection.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/abandon.h"
#include "host/program_end.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "screens/window/window_icon.h"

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

bool g_quiet = false;

// Xlib's codes for a window, or what is drawn in it, that is no longer there.
constexpr int kBadWindow = 3;
constexpr int kBadDrawable = 9;

int on_error(Display*, XErrorEvent* error) {
  static bool reported = false;
  const int code = static_cast<int>(error->error_code);
  // The screensaver's window gone is the end its owner asked for: no line, status 0.
  const bool window_gone = code == kBadWindow || code == kBadDrawable;
  if (g_quiet && window_gone) {
    request_end();
    return 0;
  }
  if (!reported) {
    reported = true;
    FdTextOut(kStandardError)
        .write(window_gone
                   ? std::string("zeda: the window was destroyed by another program; the show "
                                 "ends\n")
                   : "zeda: the X server refused the window a request (error " +
                         std::to_string(code) + "); the show ends\n");
  }
  // The show did not end by its keys: the same status as a lost connection.
  request_end_by_fault();
  return 0;
}

// The code of the first error a private connection's request brought, 0 for none.
int g_asking_error = 0;
int on_asking_error(Display*, XErrorEvent* error) {
  if (g_asking_error == 0) g_asking_error = static_cast<int>(error->error_code);
  return 0;
}

// A function of the Xlib that SDL loaded, or nullptr.
template <typename Function>
Function* xlib_function(const char* name) {
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return nullptr;
  // The handle only counts a reference: SDL keeps the library loaded.
  auto* function = reinterpret_cast<Function*>(::dlsym(xlib, name));
  ::dlclose(xlib);
  return function;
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

void watch_x11_faults([[maybe_unused]] SDL_Window* window, [[maybe_unused]] bool quiet) {
#if defined(SDL_VIDEO_DRIVER_X11)
  g_quiet = quiet;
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

bool offer_x11_icons([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return false;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
  auto* intern_atom = reinterpret_cast<InternAtom>(::dlsym(xlib, "XInternAtom"));
  auto* change_property = reinterpret_cast<ChangeProperty>(::dlsym(xlib, "XChangeProperty"));
  bool offered = false;
  if (intern_atom != nullptr && change_property != nullptr) {
    // A property of format 32 is handed to Xlib as longs, whatever their width.
    std::vector<unsigned long> values;
    for (const WindowIcon& icon : kWindowIcons) {
      values.push_back(static_cast<unsigned long>(icon.size));
      values.push_back(static_cast<unsigned long>(icon.size));
      for (int i = 0; i < icon.size * icon.size; ++i)
        values.push_back(0xFF000000u | icon.pixels[i]);
    }
    Display* display = info.info.x11.display;
    const Atom property = intern_atom(display, "_NET_WM_ICON", False);
    const Atom cardinal = intern_atom(display, "CARDINAL", False);
    change_property(display, info.info.x11.window, property, cardinal, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    offered = true;
  }
  ::dlclose(xlib);
  return offered;
#else
  return true;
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

unsigned long x11_root_window() {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* open = xlib_function<Display*(const char*)>("XOpenDisplay");
  auto* root = xlib_function<Window(Display*)>("XDefaultRootWindow");
  auto* close = xlib_function<int(Display*)>("XCloseDisplay");
  if (open == nullptr || root == nullptr || close == nullptr) return 0;
  // A connection of its own, only to ask: SDL's is not reachable without a window.
  Display* display = open(nullptr);
  if (display == nullptr) return 0;
  const Window id = root(display);
  close(display);
  return id;
#else
  return 0;
#endif
}

std::string x11_window_unusable([[maybe_unused]] unsigned long id) {
#if defined(SDL_VIDEO_DRIVER_X11)
  auto* open = xlib_function<Display*(const char*)>("XOpenDisplay");
  auto* close = xlib_function<int(Display*)>("XCloseDisplay");
  auto* attributes =
      xlib_function<int(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes");
  auto* set_handler = xlib_function<ErrorHandler(ErrorHandler)>("XSetErrorHandler");
  if (open == nullptr || close == nullptr || attributes == nullptr || set_handler == nullptr) {
    return "the X library cannot be reached";
  }
  Display* display = open(nullptr);
  if (display == nullptr) return "the X display does not answer";
  // Asked on a connection of its own, with a handler of its own: Xlib's would end
  // the program at the first error.
  g_asking_error = 0;
  const ErrorHandler before = set_handler(on_asking_error);
  XWindowAttributes found{};
  const bool answered = attributes(display, id, &found) != 0;
  close(display);
  set_handler(before);
  if (!answered || g_asking_error != 0) return "there is no such window";
  if (found.c_class != InputOutput) return "it is an input-only window, which shows nothing";
  return {};
#else
  return "this zeda has no X11 window";
#endif
}

bool follow_given_window([[maybe_unused]] SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = x11_display(window);
  auto* select = xlib_function<int(Display*, Window, long)>("XSelectInput");
  if (display == nullptr || select == nullptr) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
  // Each client has its own event mask on a window: the owner's stays as it was. SDL
  // follows a change of size by the ConfigureNotify this brings.
  select(display, info.info.x11.window, StructureNotifyMask | ExposureMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
#else
  return false;
#endif
}

bool x11_window_destroyed([[maybe_unused]] const SDL_Event& event,
                          [[maybe_unused]] unsigned long id) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify && x.xdestroywindow.window == id;
#else
  return false;
#endif
}

}  // namespace zeda
