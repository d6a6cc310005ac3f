// SPDX-License-Identifier: MIT
#include "pc/services.h"

#include <limits>
#include <vector>

#include "host/program_end.h"
#include "host/standard_streams.h"
#include "host/terminal_modes.h"

namespace zeda {

namespace {
constexpr std::string_view kClearTerminal = "\x1b[H\x1b[2J";
// The show's text screen on a terminal: the alternate screen, so that the user's own
// screen keeps its text.
constexpr std::string_view kEnterTextScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveTextScreen = "\x1b[?1049l";

// Makes the call `call` on every one of `traces`, in order. Out of line, so that a
// service call no trace sees costs only the test of the list.
template <auto call, typename... Arguments>
[[gnu::noinline]] void tell(const std::vector<ServiceTrace*>& traces, Arguments... arguments) {
  for (ServiceTrace* trace : traces) (trace->*call)(arguments...);
}

}  // namespace

Services::Services(StartupRecord record, Display& display, Presenter& presenter, KeySource& keys,
                   TextOut& out, TextOut& err)
    : record_(record),
      display_(display),
      presenter_(presenter),
      keys_(keys),
      out_(out),
      err_(err) {}

Services::~Services() { leave_text_screen(); }

void Services::add_trace(ServiceTrace* trace) { traces_.push_back(trace); }

void Services::remove_trace(ServiceTrace* trace) { std::erase(traces_, trace); }

void Services::set_screen(long mode, long active, long visible, Where where) {
  if (!traces_.empty()) [[unlikely]]
    tell<&ServiceTrace::on_set_screen>(traces_, active, visible);
  const bool in_graphics = display_.in_graphics();
  if (const Result<void> set = display_.set_screen(mode, active, visible); !set) {
    if (!set.error().words.empty()) err_.write("zeda: " + set.error().words + "\n");
    fatal_error(kIllegalFunctionCall, where);
  }
  if (in_graphics && !in_playback_) ++frames_drawn_;
}

void Services::clear_screen() {
  if (!display_.in_graphics()) {
    if (!clears_terminal()) return;
    if (record_.text_screen_alternate && !text_screen_ && !on_alternate_screen()) {
      out_.write(kEnterTextScreen);
      set_on_alternate_screen(true);
      text_screen_ = true;
    }
    out_.write(kClearTerminal);
    return;
  }
  display_.clear_screen();
}

void Services::set_colour(long foreground, Where where) {
  if (!display_.set_colour(foreground)) fatal_error(kIllegalFunctionCall, where);
}

void Services::set_window(Single x1, Single y1, Single x2, Single y2, Where where) {
  if (!display_.set_window(x1.value(), y1.value(), x2.value(), y2.value())) {
    fatal_error(kIllegalFunctionCall, where);
  }
}

void Services::plot_point(Single x, Single y, long colour, Where where) {
  if (!traces_.empty()) [[unlikely]]
    tell<&ServiceTrace::on_plot_point>(traces_, x, y, colour);
  if (!display_.plot_point(x, y, colour)) fatal_error(kIllegalFunctionCall, where);
}

void Services::copy_page(long source, long destination, Where where) {
  if (!traces_.empty()) [[unlikely]]
    tell<&ServiceTrace::on_copy_page>(traces_, source, destination);
  if (!display_.copy_page(source, destination)) fatal_error(kIllegalFunctionCall, where);
}

KeyString Services::read_key() {
  std::optional<KeyString> key = keys_.poll();
  if (!key) end_program();
  if (!traces_.empty()) [[unlikely]]
    tell<&ServiceTrace::on_read_key, const KeyString&>(traces_, *key);
  return std::move(*key);
}

void Services::print_text(std::string_view text) {
  std::string line(text);
  // A terminal ends the line itself; redirected output gets CR LF.
  line += record_.stdout_console ? "\n" : "\r\n";
  out_.write(line);
}

bool Services::clears_terminal() const {
  return record_.stdout_console && record_.terminal_is_screen;
}

void Services::end_program() { throw ProgramEnd(); }

void Services::report(std::string_view text) {
  out_.write(text);
  display_.write_text(text);
}

void Services::leave_text_screen() {
  if (!text_screen_) return;
  text_screen_ = false;
  // The terminal screen, which took the alternate screen over, may have left it.
  if (on_alternate_screen()) {
    out_.write_closing(kLeaveTextScreen);
    set_on_alternate_screen(false);
  }
  // What the user is told stays on the screen they come back to (unless the
  // terminal stopped reading, which must not hold the end).
  out_.write_closing(for_user_);
  for_user_.clear();
}

void Services::fatal_error(std::string_view message, Where where) {
  fatal_reported_ = true;
  const std::string line = "\r\n" + fatal_report_line(message, CallSite::of(where)) + "\r\n";
  report(line);
  if (text_screen_) for_user_ += line;
  if (record_.stdin_console && record_.stdout_console) {
    report("\r\n" + std::string(kHitAnyKey));
    presenter_.wait_until(time_after(presenter_.clock().now_ns(), kReportPauseNs));
    if (presenter_.is_open()) {
      keys_.wait_for_any_key();
    } else {
      wait_for_terminal_key(kStandardInput);
    }
    report("\r\n");
  }
  end_program();
}

void Services::busy_wait(Extended passes) {
  if (!traces_.empty()) [[unlikely]]
    tell<&ServiceTrace::on_busy_wait>(traces_, passes);
  in_playback_ = true;
  // Beyond a few centuries the wait is simply as long as the clock can count.
  const Extended longest = std::numeric_limits<std::int64_t>::max() / 4;
  const Extended ns = fmin(passes * kBusyWaitPassNs, longest);
  presenter_.wait_until(time_after(presenter_.clock().now_ns(), static_cast<std::int64_t>(ns)));
}

void Services::finish() {
  if (finished_) return;
  finished_ = true;
  const bool was_shown = display_.in_graphics();
  presenter_.close();
  // A text screen of the screen's own is cleared as the graphics mode gives way; a
  // terminal that stopped reading does not hold the end.
  if (was_shown && clears_terminal() && !record_.text_screen_alternate) {
    out_.write_closing(kClearTerminal);
  }
  leave_text_screen();
}

}  // namespace zeda
