// SPDX-License-Identifier: MIT
#include "screens/window/sdl_screen.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "host/host.h"
#include "host/program_end.h"
#include "host/signals_blocked.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "screens/window/help_overlay.h"
#include "screens/window/sdl_keys.h"
#include "screens/window/window_icon.h"
#include "screens/window/window_title.h"
#include "screens/window/x11_connection.h"

namespace zeda {

namespace {

constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kLookIntervalNs = 250'000'000;
// How long the title says that a screenshot was saved.
constexpr std::int64_t kTitleNoteNs = 2'000'000'000;
// How long it says that something failed: the title may be all the user sees of it.
constexpr std::int64_t kTitleFailureNs = 6'000'000'000;
// The drawing's count in the title goes on at most this often: a title rewritten
// 70 times a second only keeps the window manager busy.
constexpr std::int64_t kTitleCountNs = 200'000'000;

// Whether a window of `format` shows every colour of the palette as it is: a
// display of 15 bits or more without a colour map.
bool true_colour(Uint32 format) {
  return format != SDL_PIXELFORMAT_UNKNOWN && !SDL_ISPIXELFORMAT_INDEXED(format) &&
         SDL_BITSPERPIXEL(format) >= 15;
}

// Makes `part` the smallest rectangle that holds it and `box`.
void unite(ScaleRect& part, const ScaleRect& box) {
  if (part.w <= 0) {
    part = box;
    return;
  }
  const int right = std::max(part.x + part.w, box.x + box.w);
  const int bottom = std::max(part.y + part.h, box.y + box.h);
  part.x = std::min(part.x, box.x);
  part.y = std::min(part.y, box.y);
  part.w = right - part.x;
  part.h = bottom - part.y;
}

void report(const std::string& line) { FdTextOut(kStandardError).write("zeda: " + line + "\n"); }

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

// Starts SDL's video for a window on the graphical display the environment names.
// Fails, with one line for the user and SDL's video stopped again, when there is
// none or it does not answer.
Result<void> start_video() {
  // SDL finds a display through these; without any there is nothing to open.
  if (!graphical_display_named()) {
    return Error{0, "no graphical display (DISPLAY is not set); try --display terminal"};
  }
  // The program's own SIGINT and SIGTERM handlers end it in order; SDL keeps off.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Losing the focus changes nothing, not even in fullscreen.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  const bool driver_chosen = environment_set("SDL_VIDEODRIVER");
  // Without a Wayland display only X11 can show the window; trying Wayland anyway
  // would only add its complaints to stderr.
  if (!driver_chosen && !environment_set("WAYLAND_DISPLAY"))
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  bool started = false;
  {
    // The threads SDL starts for the display system take none of the program's signals.
    const SignalsBlocked blocked;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (!started) {
    return Error{
        0, std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal"};
  }
  // When no display answers, SDL falls back on a window nobody can see.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return Error{0, "cannot reach the graphical display; try --display terminal"};
  }
  return {};
}

}  // namespace

int fitting_scale(int scale, int width, int height) {
  const int fits = std::min(width / kMinimumWidth, height / kMinimumHeight);
  return std::max(1, std::min(scale, fits));
}

SDL_Rect picture_area(int width, int height) {
  const ScaleRect area = picture_rect(width, height);
  return SDL_Rect{area.x, area.y, area.w, area.h};
}

bool graphical_display_answers() {
  if (!start_video()) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

Result<void> SdlScreen::open() {
  if (window_ != nullptr) return {};
  if (Result<void> started = start_video(); !started) return started;
  video_started_ = true;
  const std::string driver = SDL_GetCurrentVideoDriver();

  // Under X11 the window's pixels go straight to the server (through shared memory
  // where it can), with no graphics driver loaded; elsewhere SDL brings them to the
  // window through a texture of the same size.
  if (driver == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

  Result<SDL_Window*> made = make_window(driver);
  if (!made) {
    close();
    return std::move(made).error();
  }
  window_ = *made;
  if (!true_colour(SDL_GetWindowPixelFormat(window_))) {
    // The terminal is no choice for a window another program gave to draw into.
    const char* what = options_.into_root ? "the root window"
                       : options_.given() ? "drawing into another window"
                                          : "the window";
    Error error{0, std::string(what) +
                       " needs a true-colour display (15 or more bits a pixel), and this one is "
                       "not" +
                       (options_.given() ? "" : "; try --display terminal")};
    close();
    return error;
  }
  if (SDL_GetWindowSurface(window_) == nullptr) {
    Error error{
        0, std::string("cannot draw in a window (") + SDL_GetError() + "); try --display terminal"};
    close();
    return error;
  }
  // Keys are read as keys; no text input method is wanted.
  SDL_StopTextInput();
  page_.fill(0);
  surface_stale_ = true;
  titled_ = false;
  update_title();
  connection_ = x11_connection(window_);
  if (connection_ >= 0) watch_.start();
  watch_x11_faults(window_, options_.given());
  set_write_wait(look_for_close);
  draw(nullptr, true);
  return {};
}

Result<SDL_Window*> SdlScreen::make_window(const std::string& driver) {
  if (options_.given()) {
    given_id_ = options_.into_root ? x11_root_window() : options_.into_window;
    if (driver != "x11" || given_id_ == 0) {
      return Error{0, "cannot reach the X display whose window to draw into"};
    }
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", given_id_);
    if (const std::string unusable = x11_window_unusable(given_id_); !unusable.empty()) {
      return Error{0, std::string("cannot draw into the X window ") + id + ": " + unusable};
    }
    // SDL takes the window as it is: its size, its title; destroying ours leaves it.
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(given_id_));
    if (window == nullptr || !follow_given_window(window)) {
      Error error{0,
                  std::string("cannot draw into the X window ") + id + " (" + SDL_GetError() + ")"};
      if (window != nullptr) SDL_DestroyWindow(window);
      return error;
    }
    return window;
  }
  int width = 0;
  int height = 0;
  start_size(options_, width, height);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options_.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  SDL_Window* window = SDL_CreateWindow("zeda", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        width, height, flags);
  if (window == nullptr) {
    return Error{
        0, std::string("cannot open a window (") + SDL_GetError() + "); try --display terminal"};
  }
  SDL_SetWindowMinimumSize(window, kMinimumWidth, kMinimumHeight);
  window_ = window;
  set_icons();
  show_pointer_as_fits();
  return window;
}

void SdlScreen::set_icons() {
  // SDL hands the window manager one icon; where the window is an X11 one, all of
  // them replace it.
  const WindowIcon* fallback = &kWindowIcons[0];
  for (const WindowIcon& icon : kWindowIcons) {
    if (icon.size <= 32) fallback = &icon;
  }
  // SDL only reads the pixels.
  if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<std::uint32_t*>(fallback->pixels), fallback->size, fallback->size, 32,
          fallback->size * 4, SDL_PIXELFORMAT_RGB888)) {
    SDL_SetWindowIcon(window_, icon);
    SDL_FreeSurface(icon);
  }
  offer_x11_icons(window_);
}

void SdlScreen::close() {
  {
    const DisplayWatch::Call call(watch_);
    close_window();
  }
  watch_.stop();
}

void SdlScreen::close_window() {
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
  given_id_ = 0;
  title_note_ = false;
  titled_ = false;
  help_shown_ = false;
  pause_marked_ = false;
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  video_started_ = false;
}

void SdlScreen::show(const Page& page) {
  if (window_ == nullptr) return;
  const DisplayWatch::Call call(watch_);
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
  // The pause mark and the help go over the picture as it is now: their boxes are
  // scaled afresh, then darkened and drawn on.
  if (pause_marked_) {
    const ScaleRect mark = pause_mark_box(area_.w, area_.h);
    sharp_scale(page_, tables_, mark, area, stride);
    draw_pause_mark(area, stride, mark);
    unite(part, mark);
  }
  if (help_shown_) {
    const HelpLayout help = help_layout(area_.w, area_.h, help_);
    sharp_scale(page_, tables_, help.box, area, stride);
    draw_help(area, stride, area_.w, area_.h, help, help_);
    unite(part, help.box);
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
  const DisplayWatch::Call call(watch_);
  tell_stopped_recording();
  restore_title();
  update_title();
  mark_pause_as_it_is();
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
  const Result<int> ready =
      host().wait_ready(connection_, false, std::max<std::int64_t>(timeout_ns, 0));
  return !ready || *ready != 0;
}

void SdlScreen::handle_event(const SDL_Event& event, KeyBuffer& keys, bool& redraw) {
  // The owner of a given window destroying it is the end of the show, as a close.
  if (given_id_ != 0 && x11_window_destroyed(event, given_id_)) {
    request_end();
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      request_end();
      break;
    case SDL_WINDOWEVENT:
      handle_window_event(event.window, redraw);
      break;
    case SDL_KEYDOWN:
      if (given_id_ != 0) break;  // the keyboard is the screensaver's
      handle_key_down(event.key, keys);
      break;
    default:
      break;
  }
}

void SdlScreen::handle_window_event(const SDL_WindowEvent& event, bool& redraw) {
  switch (event.event) {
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
}

void SdlScreen::handle_key_down(const SDL_KeyboardEvent& event, KeyBuffer& keys) {
  const SDL_Scancode scancode = event.keysym.scancode;
  const auto mod = static_cast<SDL_Keymod>(event.keysym.mod);
  const bool first = event.repeat == 0;
  const bool enter = scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
  // Alt+Enter, PrintScreen, Ctrl+F5, Ctrl+Shift+F5 and Ctrl+Alt+F5 belong to the
  // window; the PC reported none of them (the Ctrl+F5 keys were keys of their own
  // there, which the show ignores).
  if (enter && (mod & KMOD_ALT) != 0) {
    if (first) toggle_fullscreen();
    return;
  }
  // The record key is Ctrl+Shift+F5, which reaches a window on every desktop;
  // Ctrl+Alt+F5 too where it arrives (an X server's usual keymap keeps it to switch
  // to a text console).
  if (scancode == SDL_SCANCODE_F5 && (mod & KMOD_CTRL) != 0 &&
      (mod & (KMOD_SHIFT | KMOD_ALT)) != 0) {
    if (first) switch_recording();
    return;
  }
  if (scancode == SDL_SCANCODE_PRINTSCREEN ||
      (scancode == SDL_SCANCODE_F5 && (mod & KMOD_CTRL) != 0)) {
    if (first) take_screenshot();
    return;
  }
  // Pause with Ctrl is the PC's Ctrl+Break, which goes to the show.
  if (scancode == SDL_SCANCODE_PAUSE && (mod & KMOD_CTRL) == 0) {
    if (first) toggle_pause();
    return;
  }
  if (scancode == SDL_SCANCODE_F1 && (mod & (KMOD_CTRL | KMOD_ALT | KMOD_SHIFT)) == 0) {
    if (first) toggle_help();
    return;
  }
  const std::optional<BiosKey> key = sdl_key(scancode, mod);
  if (!key) return;
  if (host_ != nullptr && host_->show_state().paused) {
    // As on the PC, a key ends the pause and is taken by it.
    if (first) toggle_pause();
    return;
  }
  keys.push(*key);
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
  const Result<std::string> name = saver_->save(page_);
  // The title says how it went, for a while: the window may be all the user sees.
  if (!name) {
    report(name.error().words);
    note_in_title(name.error().words, kTitleFailureNs);
  } else {
    note_in_title("saved " + *name);
  }
}

void SdlScreen::switch_recording() {
  if (recordings_ == nullptr) {
    report("this zeda was built without recording: no recordings by key");
    return;
  }
  // The title says every failure too: a window started from a menu has no stderr
  // anyone reads.
  if (recordings_->recording()) {
    const Result<std::string> name = start_or_stop_recording(false);
    recording_name_.clear();
    if (!name) {
      report(name.error().words);
      note_in_title(name.error().words, kTitleFailureNs);
      return;
    }
    note_in_title("saved " + *name);
    return;
  }
  const Result<std::string> name = start_or_stop_recording(true);
  if (!name) {
    report(name.error().words);
    note_in_title(name.error().words, kTitleFailureNs);
    return;
  }
  recording_name_ = *name;
  // Said on stderr already.
  if (const std::string notice = recordings_->take_notice(); !notice.empty()) {
    note_in_title(notice, kTitleFailureNs);
    return;
  }
  title_note_ = false;
  titled_ = false;
  update_title();
}

void SdlScreen::tell_stopped_recording() {
  if (recording_name_.empty() || recordings_ == nullptr || recordings_->recording()) return;
  // A failure stopped the recording by itself (a full disk): the recorder said why
  // on stderr, the title says it too.
  recording_name_.clear();
  if (const Result<std::string> name = start_or_stop_recording(false); !name) {
    report(name.error().words);
    note_in_title(name.error().words, kTitleFailureNs);
  }
}

Result<std::string> SdlScreen::start_or_stop_recording(bool start) {
  // Completing a video may take a while; should the end be asked for meanwhile,
  // the display watch leaves the recording to this thread.
  const DisplayWatch::Aside aside(watch_);
  return start ? recordings_->start(show_time_ns()) : recordings_->stop(show_time_ns());
}

std::int64_t SdlScreen::show_time_ns() {
  // The pictures reach the recording stamped with the show's time, which stood
  // still while the show was paused; its start and stop are on the same time.
  return host_ != nullptr ? host_->show_time_ns() : clock_.now_ns();
}

void SdlScreen::note_in_title(const std::string& note, std::int64_t for_ns) {
  // A window given by another program keeps the title its owner gave it.
  if (given_id_ != 0) return;
  SDL_SetWindowTitle(window_, ("zeda: " + note).c_str());
  title_note_ = true;
  title_restore_ns_ = time_after(clock_.now_ns(), for_ns);
  events_due_ = true;
}

std::string SdlScreen::recording_title() const {
  // A recording that failed by itself meanwhile is no longer told.
  if (recording_name_.empty() || recordings_ == nullptr || !recordings_->recording()) return {};
  return "recording " + recording_name_;
}

std::string SdlScreen::plain_title() const {
  std::string title = host_ != nullptr ? window_title(host_->show_state()) : "zeda";
  const std::string recording = recording_title();
  if (recording.empty()) return title;
  return title + (host_ != nullptr ? ", " : ": ") + recording;
}

void SdlScreen::restore_title() {
  if (!title_note_ || clock_.now_ns() < title_restore_ns_) return;
  title_note_ = false;
  titled_ = false;
  update_title();
}

void SdlScreen::update_title() {
  // A window given by another program keeps the title its owner gave it.
  if (title_note_ || given_id_ != 0) return;
  const ShowState state = host_ != nullptr ? host_->show_state() : ShowState{};
  const std::string recording = recording_title();
  if (titled_ && state == title_state_ && recording == title_recording_) return;
  ShowState same_but_count = state;
  same_but_count.frames_drawn = title_state_.frames_drawn;
  const std::int64_t now = clock_.now_ns();
  if (titled_ && same_but_count == title_state_ && recording == title_recording_ &&
      now - title_set_ns_ < kTitleCountNs) {
    return;
  }
  SDL_SetWindowTitle(window_, plain_title().c_str());
  titled_ = true;
  title_state_ = state;
  title_recording_ = recording;
  title_set_ns_ = now;
  events_due_ = true;
}

void SdlScreen::toggle_pause() {
  if (host_ == nullptr) return;
  host_->set_paused(!host_->show_state().paused);
  update_title();
  mark_pause_as_it_is();
}

void SdlScreen::mark_pause_as_it_is() {
  const bool paused = host_ != nullptr && host_->show_state().paused;
  if (paused == pause_marked_ || window_ == nullptr) return;
  pause_marked_ = paused;
  // The picture is drawn whole again: with the mark over it, or without.
  surface_stale_ = true;
  draw(nullptr, true);
}

void SdlScreen::toggle_help() {
  help_shown_ = !help_shown_;
  // The list names what this build records in (the video's module is loaded
  // to learn it, as a recording would).
  if (help_shown_ && help_.empty()) {
    help_ = help_lines(
        WindowKeys{saver_ != nullptr, recordings_ != nullptr ? recordings_->extension() : ""});
  }
  // The picture is drawn whole again: with the help over it, or without.
  surface_stale_ = true;
  draw(nullptr, true);
}

}  // namespace zeda
