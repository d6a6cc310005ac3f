/*
 * Shows pages in an SDL window and turns its events into keys, redraws or the end of the program.
 * A page is kept in page_, written to the picture_ texture by upload, and drawn by present, which
 * enlarges it in two steps through scaled_. The kept page lets the window be redrawn, saved as a
 * screenshot or rebuilt after a device loss without the caller. open must succeed before anything
 * is shown; until then show does nothing and handle_events only sleeps. close undoes whatever part
 * of open was reached.
 */
#include "services/sdl_screen.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "services/console.h"
#include "services/program_end.h"
#include "services/screenshot.h"
#include "services/sdl_keys.h"

namespace zeda {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
constexpr std::int64_t kNsPerMs = 1'000'000;

// A variable that is set but empty counts as not set.
bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// A signal cuts the sleep short and the rest is not made up, so a request to end is not held back
// by a long wait.
void sleep_ns(std::int64_t ns) {
  if (ns <= 0) return;
  timespec pause{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  nanosleep(&pause, nullptr);
}

void report(const std::string& line) { FdTextOut(STDERR_FILENO).write("zeda: " + line + "\n"); }

// About three quarters of the desktop, at 4:3.
void start_size(const WindowOptions& options, int& width, int& height) {
  if (options.scale > 0) {
    width = options.scale * kMinimumWidth;
    height = options.scale * kMinimumHeight;
    return;
  }
  SDL_DisplayMode desktop{};
  // Without a usable desktop size, 1280 x 960 is assumed, which leads to a 960 x 720 window.
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
    desktop.w = 1280;
    desktop.h = 960;
  }
  // fit is the number of 4:3 units that go into three quarters of both sides. For 1920 x 1080 it
  // is min(360, 270) = 270, so the window is 1080 x 810.
  const int fit = std::min(desktop.w * 3 / 4 / 4, desktop.h * 3 / 4 / 3);
  width = std::max(4 * fit, kMinimumWidth);
  height = std::max(3 * fit, kMinimumHeight);
}

}  // namespace

// Finds the largest 4:3 rectangle inside the output and centres it, rounding the shortened side to
// the nearest pixel. 1920 x 1080 is too wide: the width becomes 4321 / 3 = 1440 and x 240. 1000 x
// 1000 is too tall: the height becomes 3002 / 4 = 750 and y 125.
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

// Rounds up, so that the enlarged picture is at least as big as the area and the linear step only
// has to shrink it: an area 2.25 times kColumns wide gives 3. An empty area still gives 1.
int sharp_scale_factor(const SDL_Rect& area) {
  const int across = (area.w + kColumns - 1) / kColumns;
  const int down = (area.h + kRows - 1) / kRows;
  return std::max({across, down, 1});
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
  // Remembered because a driver the user chose is respected twice: no x11 hint is set, and an
  // invisible driver is accepted below.
  const bool driver_chosen = is_set("SDL_VIDEODRIVER");
  // Without a Wayland display only X11 can show the window; trying Wayland anyway
  // would only add its complaints to stderr.
  if (!driver_chosen && !is_set("WAYLAND_DISPLAY")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal";
    return false;
  }
  // From here on each failure goes through close(), which uses this flag to shut the video
  // subsystem down exactly once.
  video_started_ = true;
  // When no display answers, SDL falls back on a window nobody can see.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    why = "cannot reach the graphical display; try --display terminal";
    close();
    return false;
  }

  int width = 0;
  int height = 0;
  start_size(options_, width, height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // The renderer SDL prefers draws with OpenGL; a window made without it would be
  // destroyed and made again when the renderer comes, flashing on screen.
  window_ = SDL_CreateWindow("zeda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             flags | SDL_WINDOW_OPENGL);
  // OpenGL may be missing; a plain window can still be drawn to by another renderer.
  if (window_ == nullptr) {
    window_ = SDL_CreateWindow("zeda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                               height, flags);
  }
  if (window_ == nullptr) {
    why = std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal";
    close();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);

  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  // Second try without demands, so that a software renderer or one without vsync will do.
  if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr || !create_textures(why)) {
    // create_textures has already put its own reason in why; only a missing renderer needs one
    // here.
    if (renderer_ == nullptr) why = std::string("cannot draw in a window (") + SDL_GetError() + ")";
    why += "; try --display terminal";
    close();
    return false;
  }
  // Keys are read as keys; no text input method is wanted.
  SDL_StopTextInput();
  // Starts from a page of colour 0, so the window has defined content before the first show().
  page_.fill(0);
  upload();
  present();
  return true;
}

bool SdlScreen::create_textures(std::string& why) {
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  max_texture_size_ = std::min(info.max_texture_width, info.max_texture_height);
  // A renderer may report 0 when it states no limit.
  if (max_texture_size_ <= 0) max_texture_size_ = 4096;
  targets_supported_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
  picture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                               kColumns, kRows);
  if (picture_ == nullptr) {
    why = std::string("cannot draw in a window (") + SDL_GetError() + ")";
    return false;
  }
  // Nearest keeps pixel edges hard, both when enlarging into scaled_ and when picture_ is drawn
  // directly.
  SDL_SetTextureScaleMode(picture_, SDL_ScaleModeNearest);
  return true;
}

// Must run while the renderer still exists, since destroying a renderer frees its textures too.
// Clearing scaled_factor_ makes the next present() build the enlarged texture again.
void SdlScreen::destroy_textures() {
  if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
  if (picture_ != nullptr) SDL_DestroyTexture(picture_);
  scaled_ = picture_ = nullptr;
  scaled_factor_ = 0;
}

// Works after a partial open and may be called twice, as each step is guarded and reset. Textures
// go before the renderer, and the renderer before its window.
void SdlScreen::close() {
  destroy_textures();
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  renderer_ = nullptr;
  window_ = nullptr;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

void SdlScreen::show(const Page& page) {
  if (window_ == nullptr) return;
  page_ = page;
  upload();
  present();
}

// Converts colour numbers to 32-bit pixels. Rows are found by the pitch, which is in bytes and may
// be larger than the picture's width needs. The mask keeps the index within the 16 palette
// entries.
void SdlScreen::upload() {
  void* pixels = nullptr;
  int pitch = 0;
  if (picture_ == nullptr || SDL_LockTexture(picture_, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < kRows; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * pitch);
    const std::uint8_t* source = &page_[static_cast<std::size_t>(y) * kColumns];
    for (int x = 0; x < kColumns; ++x) row[x] = kPalette[source[x] & 15];
  }
  SDL_UnlockTexture(picture_);
}

void SdlScreen::present() {
  if (renderer_ == nullptr || picture_ == nullptr) return;
  int width = 0;
  int height = 0;
  // The size in real pixels, which on a high-density display is larger than the window's own size.
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  SDL_Texture* source = picture_;
  SDL_Rect area{};
  if (width > 0 && height > 0) {
    area = picture_area(width, height);
    // Sharp first: each pixel becomes a whole block of the enlarged picture, which
    // the linear step then brings to the area's size without uneven rows.
    const int factor = std::min(sharp_scale_factor(area), max_texture_size_ / kColumns);
    // The enlarged texture is remade only when the whole factor changes, so most small steps of a
    // resize reuse it.
    if (targets_supported_ && factor != scaled_factor_) {
      if (scaled_ != nullptr) SDL_DestroyTexture(scaled_);
      scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  factor * kColumns, factor * kRows);
      if (scaled_ != nullptr) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      // Recorded even if the creation failed, so that it is not tried again on every frame;
      // picture_ is then drawn directly.
      scaled_factor_ = factor;
    }
    if (targets_supported_ && scaled_ != nullptr && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
      SDL_RenderCopy(renderer_, picture_, nullptr, nullptr);
      source = scaled_;
    }
  }
  // Back to the window before clearing; otherwise the clear and the final copy would go to
  // scaled_.
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  // Clears the whole window to black, which leaves the bars beside or above the picture.
  SDL_RenderClear(renderer_);
  if (area.w > 0 && area.h > 0) SDL_RenderCopy(renderer_, source, nullptr, &area);
  SDL_RenderPresent(renderer_);
}

void SdlScreen::handle_events(std::int64_t timeout_ns, KeyBuffer& keys) {
  // Waits keep their length without a window, so the caller's timing still holds.
  if (window_ == nullptr) {
    sleep_ns(timeout_ns);
    return;
  }
  SDL_Event event;
  bool redraw = false;
  int got = 0;
  // SDL waits in whole milliseconds, so 2.7 ms becomes a wait of at most 2 ms and the caller keeps
  // the remainder. An event ends the wait early.
  if (timeout_ns >= kNsPerMs) {
    got = SDL_WaitEventTimeout(
        &event, static_cast<int>(std::min<std::int64_t>(timeout_ns / kNsPerMs, INT_MAX)));
  } else {
    got = SDL_PollEvent(&event);
  }
  // Drains the queue before drawing, so a burst of resize events costs one present() instead of
  // one each.
  if (got != 0) {
    handle_event(event, keys, redraw);
    while (SDL_PollEvent(&event) != 0) handle_event(event, keys, redraw);
  } else if (timeout_ns < kNsPerMs) {
    // Less than SDL's millisecond is left: sleep it out rather than poll again.
    sleep_ns(timeout_ns);
  }
  if (redraw) present();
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
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          redraw = true;
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
      // Only scaled_ lost its content, and present() fills it again from picture_.
      redraw = true;
      break;
    case SDL_RENDER_DEVICE_RESET: {
      // The textures are gone with the device: make them again from the kept page.
      destroy_textures();
      std::string why;
      if (create_textures(why)) {
        upload();
      } else {
        // picture_ stays null after this failure, and upload and present then do nothing.
        report(why);
      }
      redraw = true;
      break;
    }
    case SDL_KEYDOWN: {
      const SDL_Scancode scancode = event.key.keysym.scancode;
      const auto mod = static_cast<SDL_Keymod>(event.key.keysym.mod);
      const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
      // Alt+Enter and PrintScreen belong to the window; the PC reported neither.
      if (enter && (mod & KMOD_ALT) != 0) {
        // A held key would flip the mode back and forth, so repeats are ignored, yet they still do
        // not reach the program as Enter.
        if (event.key.repeat == 0) toggle_fullscreen();
        break;
      }
      if (scancode == SDL_SCANCODE_PRINTSCREEN) {
        if (event.key.repeat == 0) take_screenshot();
        break;
      }
      // Repeats are let through here, so a held key keeps sending keys. Keys for which sdl_key has
      // no value are dropped.
      if (std::optional<BiosKey> key = sdl_key(scancode, mod)) keys.push(*key);
      break;
    }
    default:
      break;
  }
}

void SdlScreen::toggle_fullscreen() {
  // SDL_WINDOW_FULLSCREEN_DESKTOP includes this bit, so the test covers the mode set by open() as
  // well.
  const bool fullscreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (SDL_SetWindowFullscreen(window_, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    report(std::string("cannot switch fullscreen: ") + SDL_GetError());
  }
}

void SdlScreen::take_screenshot() const {
  std::string error;
  // Saves the kept page, not the window's pixels, so scaling and black bars stay out of the image.
  // A failure is reported and the show continues.
  if (!save_screenshot(page_, "", error)) report(error);
}

}  // namespace zeda
