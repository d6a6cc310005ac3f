#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "services/page.h"
#include "services/screen.h"

namespace zeda {

// The window's start-up size: desktop fullscreen, a whole scale of 320 x 240, or
// (scale 0) about three quarters of the desktop at 4:3.
struct WindowOptions {
  bool fullscreen = false;
  int scale = 0;
};

// The 4:3 area of a `width` x `height` drawable that the picture fills, centred.
SDL_Rect picture_area(int width, int height);
// The whole multiple of 320 x 200 that the picture is first enlarged to, sharply,
// before it is smoothed down to `area`: the smallest that covers the area.
int sharp_scale_factor(const SDL_Rect& area);

// An SDL2 window titled "zeda". The 320 x 200 picture fills a 4:3 area centred in
// the window, black around it. Scaling is sharp: nearest-neighbour up to the next
// whole multiple of 320 x 200, then linear down to the area, so that pixels stay
// crisp and every row is as thick as its neighbours. The window redraws itself on
// expose and resize, Alt+Enter toggles desktop fullscreen and PrintScreen saves the
// picture as zeda-NNNN.png in the current folder; neither key is passed on.
class SdlScreen final : public Screen {
 public:
  explicit SdlScreen(WindowOptions options) : options_(options) {}
  SdlScreen(const SdlScreen&) = delete;
  SdlScreen& operator=(const SdlScreen&) = delete;
  ~SdlScreen() override { close(); }

  bool open(std::string& why) override;
  void show(const Page& page) override;
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override;

 private:
  bool create_textures(std::string& why);
  void destroy_textures();
  // Converts the kept page to colours and uploads it.
  void upload();
  // Draws the uploaded picture into the window and presents it.
  void present();
  void handle_event(const SDL_Event& event, KeyBuffer& keys, bool& redraw);
  void toggle_fullscreen();
  void take_screenshot() const;

  WindowOptions options_;
  bool video_started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* picture_ = nullptr;  // 320 x 200, nearest-neighbour
  SDL_Texture* scaled_ = nullptr;   // a whole multiple of 320 x 200, linear
  int scaled_factor_ = 0;
  int max_texture_size_ = 0;
  bool targets_supported_ = false;
  Page page_{};  // the picture on screen, for redraws and screenshots
};

}  // namespace zeda
