// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/result.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "picture/page.h"

namespace zeda {

// Receives every picture the screen shows, with the time it was shown.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual void picture(const Page& page, std::int64_t shown_ns) = 0;
};

// Brings pictures to the screen at the pace of the original display: a picture is
// shown at the display's next refresh, on a fixed 70 Hz grid that starts with the
// first picture, at most one a refresh, each before the call returns. Waiting for
// the refresh is what showing costs, also after a long wait elsewhere. It owns
// the keyboard buffer that the screen's events fill, and every wait of the program
// goes through it, so that the screen stays responsive and an end request is seen.
// Its clock is the show's: paused, the machine stands still, the busy wait and the
// refresh grid included, and goes on where it stopped when resumed.
class Presenter final : private EventWait {
 public:
  // One refresh of the 320 x 200 display, rounded up so that pictures never come
  // faster than 70 a second.
  static constexpr std::int64_t kRefreshNs = (1'000'000'000 + 69) / 70;
  // `clock` is the machine's; the presenter's clock() is the show's, built on it.
  Presenter(Screen& screen, Clock& clock) : screen_(screen), clock_(clock) {}
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter() override { close(); }

  // Another receiver of the shown pictures (the recorder); not owned.
  void add_sink(PictureSink* sink) { sinks_.push_back(sink); }

  // Opens the screen for the graphics mode; fails, with the reason, when it cannot.
  Result<void> open();
  bool is_open() const { return open_; }
  // Hands the screen back; safe to call more than once.
  void close();

  // Waits for the next refresh slot, then shows `page` and hands it to the sinks.
  void show(const Page& page);
  // Whether show() reads the page's pixels now: the open screen reads them, or a
  // sink receives them. When it does not, show() paces and counts the picture alone.
  bool reads_pictures() const { return (open_ && screen_.reads_pictures()) || !sinks_.empty(); }
  // Waits until `deadline_ns` on the clock while handling the screen's events.
  // Throws ProgramEnd when an end is requested meanwhile.
  void wait_until(std::int64_t deadline_ns);
  // Handles the screen's pending events without waiting; throws ProgramEnd when an
  // end has been requested.
  void handle_events();

  // Freezes the show's time, or lets it go on (the window's Pause key).
  void set_paused(bool paused) { clock_.set_paused(paused); }
  bool paused() const { return clock_.paused(); }

  KeyBuffer& keys() { return keys_; }
  // The show's time: every deadline of the show is on it, the recording's too.
  Clock& clock() { return clock_; }
  std::int64_t pictures_shown() const { return pictures_shown_; }

 private:
  void wait_for_events(std::int64_t timeout_ns) override;
  void check_end() const;

  Screen& screen_;
  PausableClock clock_;
  KeyBuffer keys_;
  std::vector<PictureSink*> sinks_;
  bool open_ = false;
  bool shown_any_ = false;
  std::int64_t grid_start_ns_ = 0;  // the refresh of the first picture
  std::int64_t last_refresh_ = 0;   // the refresh, counted from it, of the last picture
  std::int64_t pictures_shown_ = 0;
};

}  // namespace zeda
