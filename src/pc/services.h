// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/standard_streams.h"
#include "host/text_out.h"
#include "numbers/single.h"
#include "pc/display.h"
#include "pc/fatal_report.h"
#include "pc/key_source.h"
#include "pc/keyboard.h"
#include "pc/presenter.h"

namespace zeda {

// Sees the service calls that draw and pace the show (the pages, the plots, the keys
// read, the busy waits): the batch run's progress line, the recording that waits for
// playback, the page's key log and the tests watch through one; none is added
// otherwise.
class ServiceTrace {
 public:
  virtual ~ServiceTrace() = default;
  virtual void on_set_screen(long /*active*/, long /*visible*/) {}
  virtual void on_copy_page(long /*source*/, long /*destination*/) {}
  virtual void on_plot_point(Single /*x*/, Single /*y*/, long /*colour*/) {}
  virtual void on_read_key(const KeyString& /*key*/) {}
  virtual void on_busy_wait(Extended /*passes*/) {}
};

// The display and keyboard services, as the program's logic calls them. A service
// that refuses a request stops the program with the fatal report; end_program and
// fatal_error never return (they throw ProgramEnd, which Show::run catches).
class Services {
 public:
  // One pass of the playback busy wait.
  static constexpr std::int64_t kBusyWaitPassNs = 100'000;
  // The pause of the fatal report before it waits for its key.
  static constexpr std::int64_t kReportPauseNs = 200'000'000;

  Services(StartupRecord record, Display& display, Presenter& presenter, KeySource& keys,
           TextOut& out, TextOut& err);
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  // Leaves the text screen when finish did not.
  ~Services();

  void set_screen(long mode, long active, long visible, Where where = Where::current());
  void clear_screen();
  void set_colour(long foreground, Where where = Where::current());
  void set_window(Single x1, Single y1, Single x2, Single y2, Where where = Where::current());
  void plot_point(Single x, Single y, long colour, Where where = Where::current());
  void copy_page(long source, long destination, Where where = Where::current());

  // Takes at most one key; never waits for a key from the console. When a
  // redirected standard input has ended, ends the program instead.
  KeyString read_key();
  // Writes `text` and ends the line.
  void print_text(std::string_view text);
  [[noreturn]] void end_program();
  [[noreturn]] void fatal_error(std::string_view message, Where where = Where::current());

  // The time of the playback busy wait: `passes` passes of 0.1 ms, slept with the
  // screen responsive (or counted, on a virtual clock).
  void busy_wait(Extended passes);

  // The end of the run, after ProgramEnd: gives the screen back and, on a terminal
  // that is the screen, leaves the text screen (the alternate screen, entered by
  // the first clear) for the user's own, then writes there the lines the user
  // keeps: the fatal report.
  void finish();

  // The frames the drawing has shown: the page switches after the one that set
  // the graphics mode, each closing a frame.
  std::int64_t frames_drawn() const { return frames_drawn_; }
  // Whether playback has begun: its first busy wait has come.
  bool in_playback() const { return in_playback_; }

  // Adds `trace` (not owned) to those that see every service call, each in the
  // order added; remove_trace takes it away again, before it goes. Neither while a
  // service call is being made.
  void add_trace(ServiceTrace* trace);
  void remove_trace(ServiceTrace* trace);
  const StartupRecord& startup() const { return record_; }
  // Whether the program ended through fatal_error.
  bool fatal_reported() const { return fatal_reported_; }
  Display& display() { return display_; }

 private:
  void report(std::string_view text);
  // Gives the user's own screen back, once, if the text screen was entered.
  void leave_text_screen();
  // Whether the text screen's clearing reaches standard output: only when it is a
  // terminal and the show's own screen.
  bool clears_terminal() const;

  StartupRecord record_;
  Display& display_;
  Presenter& presenter_;
  KeySource& keys_;
  TextOut& out_;
  TextOut& err_;
  // The traces that see every service call, in the order added.
  std::vector<ServiceTrace*> traces_;
  bool finished_ = false;
  // The first clear entered the text screen, which has not been left yet.
  bool text_screen_ = false;
  // Written on the text screen, to be written again on the user's own.
  std::string for_user_;
  bool fatal_reported_ = false;
  std::int64_t frames_drawn_ = 0;
  bool in_playback_ = false;
};

}  // namespace zeda
