#include "screens/window/sdl_screen.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/program_end.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "screens/window/sdl_keys.h"
#include "screens/window/window_icon.h"
#include "screens/window/x11_connection.h"

namespace zeda {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kLookIntervalNs = 250'000'000;
// How long the title says that a screenshot was saved.
constexpr std::int64_t kTitleNoteNs = 2'000'000'000;

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

void report(const std::string& line) { FdTextOut(STDERR_FILENO).write("zeda: " + line + "\n"); }

// While a write waits for a reader that takes nothing (a FIFO as the recording):
// the close button still ends the show. The events are only looked at, and stay
// queued for the event handling.
void look_for_close() {
  SDL_PumpEvents();
  if (SDL_HasEvent(SDL_QUIT) == SDL_TRUE) request_end();
  SDL_Event events[64];
  const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) request_end();
  }
}

// The window's start size: the scale asked for, as far as the desktop's usable
// area holds it, or about three quarters of the desktop at 4:3.
void start_size(const WindowOptions& options, int& width, int& height) {
  if (options.scale > 0) {
    int scale = options.scale;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
      scale = fitting_scale(options.scale, usable.w, usable.h);
      if (scale != options.scale) {
        report("--scale " + std::to_string(options.scale) + " does not fit the " +
               std::to_string(usable.w) + " x " + std::to_string(usable.h) +
               " desktop; using --scale " + std::to_string(scale));
      }
    }
    width = scale * kMinimumWidth;
    height = scale * kMinimumHeight;
    return;
  }
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
    desktop.w = 1280;
    desktop.h = 960;
  }
  const int fit = std::min(desktop.w * 3 / 4 / 4, desktop.h * 3 / 4 / 3);
  width = std::max(4 * fit, kMinimumWidth);
  height = std::max(3 * fit, kMinimumHeight);
}

}  // namespace

int fitting_scale(int scale, int width, int height) {
  const int fits = std::min(width / kMinimumWidth, height / kMinimumHeight);
  return std::max(1, std::min(scale, fits));
}

SDL_Rect picture_area(int width, int height) {
  SDL_Rect area{0, 0, width, height};
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    area.w = static_cast<int>((static_cast<long>(height) * 4 + 1) / 3);
  } else {
    area.h = static_cast<int>((static_cast<long>(width) * 3 + 2) / 4);
  }
  area.w = std::min(area.w, width);
  area.h = std::min(area.h, height);
  area.x = (width - area.w) / 2;
  area.y = (height - area.h) / 2;
  return area;
}

bool SdlScreen::open(std::string& why) {
  if (window_ != nullptr) return true;
  // SDL finds a display through these; without any there is nothing to open.
  if (!is_set("SDL_VIDEODRIVER") && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY")) {
    why = "no graphical display (DISPLAY is not set); try --display terminal";
    return false;
  }
  // The program's own SIGINT and SIGTERM handlers end it in order; SDL keeps off.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Losing the focus changes nothing, not even in fullscreen.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  const bool driver_chosen = is_set("SDL_VIDEODRIVER");
  // Without a Wayland display only X11 can show the window; trying Wayland anyway
  // would only add its complaints to stderr.
  if (!driver_chosen && !is_set("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal";
    return false;
  }
  video_started_ = true;
  // When no display answers, SDL falls back on a window nobody can see.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    why = "cannot reach the graphical display; try --display terminal";
    close();
    return false;
  }

  // Under X11 the window's pixels go straight to the server (through shared memory
  // where it can), with no graphics driver loaded; elsewhere SDL brings them to the
  // window through a texture of the same size.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  int width = 0;
  int height = 0;
  start_size(options_, width, height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("zeda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             flags);
  if (window_ == nullptr) {
    why = std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal";
    close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
  // SDL only reads the pixels, to hand them to the window manager.
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint32_t*>(kWindowIcon), kWindowIconSize, kWindowIconSize, 32,
          kWindowIconSize * 4, SDL_PIXELFORMAT_RGB888)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
  show_pointer_as_fits();
  if (SDL_GetWindowSurface(window_) == nullptr) {
    why = std::string("cannot draw in a window (") + SDL_GetError() + "); try --display terminal";
    close();
    return false;
  }
  // Keys are read as keys; no text input method is wanted.
  SDL_StopTextInput();
  page_.fill(0);
  surface_stale_ = true;
  connection_ = x11_connection(window_);
  watch_x11_faults(window_);
  set_write_wait(look_for_close);
  draw(nullptr, true);
  return true;
}

void SdlScreen::close() {
  set_write_wait(nullptr);
  if (staging_ != nullptr) SDL_FreeSurface(staging_);
  staging_ = nullptr;
  surface_ = nullptr;
  surface_stale_ = true;
  connection_ = -1;
  if (window_ != nullptr) {
    SDL_DestroyWindow(window_);
    settle_x11_faults();
  }
  window_ = nullptr;
  title_note_ = false;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

void SdlScreen::show(const Page& page) {
  if (window_ == nullptr) return;
  const PageChanges changes = page_changes(page_, page);
  apply_changes(page_, page, changes);
  draw(&changes, false);
}

void SdlScreen::draw(const PageChanges* changes, bool all) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
  // A new surface (the window changed size) holds nothing yet.
  if (surface != surface_ || surface->w != surface_width_ || surface->h != surface_height_) {
    surface_stale_ = true;
  }
  ScaleRect part{};
  if (surface_stale_) {
    if (!prepare(surface)) return;
    part = ScaleRect{0, 0, area_.w, area_.h};
    all = true;
  } else if (changes == nullptr || !changes->any()) {
    if (!all) return;
    changes = nullptr;
  }
  if ((part.w > 0 || changes != nullptr) && !scale(surface, part, changes)) return;
  if (all) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect shown{area_.x + part.x, area_.y + part.y, part.w, part.h};
    if (part.w <= 0) return;
    SDL_UpdateWindowSurfaceRects(window_, &shown, 1);
  }
  // Showing waits for the server, which may hand SDL events meanwhile.
  events_due_ = true;
}

bool SdlScreen::prepare(SDL_Surface* surface) {
  surface_ = surface;
  surface_width_ = surface->w;
  surface_height_ = surface->h;
  area_ = picture_area(surface->w, surface->h);
  tables_ = sharp_tables(area_.w, area_.h);
  if (staging_ != nullptr) SDL_FreeSurface(staging_);
  staging_ = nullptr;
  // The scaler writes 0xRRGGBB words; other pixel formats get them converted.
  if (surface->format->format != SDL_PIXELFORMAT_RGB888) {
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, area_.w, area_.h, 32, SDL_PIXELFORMAT_RGB888);
    if (staging_ == nullptr) return false;
  }
  if (SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0)) != 0) return false;
  surface_stale_ = false;
  return true;
}

bool SdlScreen::scale(SDL_Surface* surface, ScaleRect& part, const PageChanges* changes) {
  const bool direct = staging_ == nullptr;
  if (direct && SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  auto* pixels = static_cast<std::uint8_t*>(direct ? surface->pixels : staging_->pixels);
  const int pitch = direct ? surface->pitch : staging_->pitch;
  if (direct) {
    pixels +=
        static_cast<std::ptrdiff_t>(area_.y) * pitch + static_cast<std::ptrdiff_t>(area_.x) * 4;
  }
  auto* area = reinterpret_cast<std::uint32_t*>(pixels);
  const auto stride = static_cast<std::size_t>(pitch) / sizeof(std::uint32_t);
  if (part.w > 0) {
    sharp_scale(page_, tables_, part, area, stride);
  } else if (changes != nullptr) {
    part = sharp_scale_changes(page_, tables_, *changes, area, stride);
  }
  if (direct && SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (direct || part.w <= 0) return true;
  SDL_Rect from{part.x, part.y, part.w, part.h};
  SDL_Rect to{area_.x + part.x, area_.y + part.y, part.w, part.h};
  return SDL_BlitSurface(staging_, &from, surface, &to) == 0;
}

void SdlScreen::handle_events(std::int64_t timeout_ns, KeyBuffer& keys) {
  if (window_ == nullptr) {
    clock_.sleep_for(timeout_ns);
    return;
  }
  restore_title();
  SDL_Event event;
  bool redraw = false;
  if (connection_ >= 0) {
    if (events_waiting(timeout_ns)) {
      events_due_ = false;
      last_look_ns_ = clock_.now_ns();
      while (SDL_PollEvent(&event) != 0) handle_event(event, keys, redraw);
    }
  } else {
    int got = 0;
    if (timeout_ns >= kNsPerMs) {
      got = SDL_WaitEventTimeout(
          &event, static_cast<int>(std::min<std::int64_t>(timeout_ns / kNsPerMs, INT_MAX)));
    } else {
      got = SDL_PollEvent(&event);
    }
    if (got != 0) {
      handle_event(event, keys, redraw);
      while (SDL_PollEvent(&event) != 0) handle_event(event, keys, redraw);
    } else if (timeout_ns < kNsPerMs) {
      // Less than SDL's millisecond is left: sleep it out rather than poll again.
      clock_.sleep_for(timeout_ns);
    }
  }
  if (redraw) draw(nullptr, true);
}

bool SdlScreen::events_waiting(std::int64_t timeout_ns) {
  // SDL reads the server's messages while it waits on it; it also has to look
  // now and then to keep the screen saver away.
  if (events_due_ || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ||
      clock_.now_ns() - last_look_ns_ >= kLookIntervalNs) {
    return true;
  }
  // Otherwise nothing can come but through the connection: wait on it, to the
  // nanosecond, in one sleep. A signal ends the wait as an event would.
  return host().wait_ready(connection_, false, std::max<std::int64_t>(timeout_ns, 0)) != 0;
}

void SdlScreen::handle_event(const SDL_Event& event, KeyBuffer& keys, bool& redraw) {
  switch (event.type) {
    case SDL_QUIT:
      request_end();
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          request_end();
          break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          surface_stale_ = true;
          redraw = true;
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
          redraw = true;
          break;
        default:
          break;
      }
      break;
    case SDL_KEYDOWN: {
      const SDL_Scancode scancode = event.key.keysym.scancode;
      const auto mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
      const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
      // Alt+Enter, PrintScreen and Ctrl+F5 belong to the window; the PC reported
      // none of them (Ctrl+F5 was a key of its own there, which the show ignores).
      if (enter && (mod & KMOD_ALT) != 0) {
        if (event.key.repeat == 0) toggle_fullscreen();
        break;
      }
      if (scancode == SDL_SCANCODE_PRINTSCREEN ||
          (scancode == SDL_SCANCODE_F5 && (mod & KMOD_CTRL) != 0)) {
        if (event.key.repeat == 0) take_screenshot();
        break;
      }
      if (std::optional<BiosKey> key = sdl_key(scancode, mod)) keys.push(*key);
      break;
    }
    default:
      break;
  }
}

void SdlScreen::toggle_fullscreen() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    report(std::string("cannot switch fullscreen: ") + SDL_GetError());
  }
  show_pointer_as_fits();
  events_due_ = true;
}

void SdlScreen::show_pointer_as_fits() {
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

void SdlScreen::take_screenshot() {
  if (saver_ == nullptr) {
    report("this zeda was built without recording: no screenshots");
    return;
  }
  std::string error;
  const std::optional<std::string> name = saver_->save(page_, error);
  if (!name) {
    report(error);
    return;
  }
  SDL_SetWindowTitle(window_, ("zeda: saved " + *name).c_str());
  title_note_ = true;
  title_restore_ns_ = time_after(clock_.now_ns(), kTitleNoteNs);
  events_due_ = true;
}

void SdlScreen::restore_title() {
  if (!title_note_ || clock_.now_ns() < title_restore_ns_) return;
  title_note_ = false;
  SDL_SetWindowTitle(window_, "zeda");
  events_due_ = true;
}

}  // namespace zeda
