#include "screens/terminal/terminal_screen.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <string_view>

#include "host/host.h"

namespace zeda {

ColourMode colour_mode_of(const char* colorterm) {
  const std::string_view value = colorterm ? colorterm : "";
  return value == "truecolor" || value == "24bit" ? ColourMode::kTrueColour : ColourMode::kAnsi16;
}

std::string locale_codeset() {
  // The character set of the locale the environment names, read without making it
  // the program's own.
  const locale_t named = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (named == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
  std::string codeset = ::nl_langinfo_l(CODESET, named);
  ::freelocale(named);
  return codeset;
}

bool TerminalScreen::open(std::string& why) {
  if (open_) return true;
  if (!host().is_terminal(out_fd_)) {
    why = "--display terminal draws on standard output, which is not a terminal here";
    return false;
  }
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::string_view(term) == "dumb") {
    why = "--display terminal needs a terminal that can move its cursor (TERM is unset or dumb)";
    return false;
  }
  colour_ = colour_mode_of(std::getenv("COLORTERM"));
  glyphs_ = terminal_glyphs(locale_codeset().c_str(), term);
  signals_.emplace();
  TerminalModes::Wanted wanted;
  wanted.raw_keys = in_fd_ >= 0;
  wanted.alternate_screen = true;
  if (!modes_.enter(in_fd_ >= 0 ? in_fd_ : out_fd_, out_fd_, wanted, why)) {
    signals_.reset();
    return false;
  }
  reader_.set_quit_byte(modes_.quit_character());
  encoder_.reset(size(), colour_, glyphs_);
  open_ = true;
  return true;
}

TerminalSize TerminalScreen::size() const {
  const TerminalCells cells = host().terminal_size(out_fd_);
  if (cells.columns > 0 && cells.rows > 0) return {cells.columns, cells.rows};
  return {80, 24};
}

void TerminalScreen::show(const Page& page) {
  if (!open_) return;
  last_ = page;
  if (TerminalSignals::take_resize()) encoder_.reset(size(), colour_, glyphs_);
  draw(page);
}

void TerminalScreen::draw(const Page& page) {
  bytes_.clear();
  encoder_.encode(page, bytes_);
  if (!bytes_.empty()) write_all(out_fd_, bytes_, true);
}

void TerminalScreen::draw_whole() {
  encoder_.reset(size(), colour_, glyphs_);
  if (last_) draw(*last_);
}

void TerminalScreen::handle_signals() {
  if (TerminalSignals::take_stop()) {
    modes_.restore();
    stop_process();
    // Continued: the shell had the terminal meanwhile; take it again.
    TerminalSignals::take_continue();
    TerminalSignals::take_resize();
    modes_.reenter();
    draw_whole();
  }
  if (TerminalSignals::take_continue()) {
    // Stopped and continued by someone else (SIGSTOP): take the modes again.
    TerminalSignals::take_resize();
    modes_.reenter();
    draw_whole();
  }
  if (TerminalSignals::take_resize()) draw_whole();
}

void TerminalScreen::handle_events(std::int64_t timeout_ns, KeyBuffer& keys) {
  if (!open_) {
    clock_.sleep_for(timeout_ns);
    return;
  }
  handle_signals();
  reader_.pump(timeout_ns, keys);
  handle_signals();
}

void TerminalScreen::close() {
  if (!open_) return;
  open_ = false;
  modes_.restore();
  signals_.reset();
}

}  // namespace zeda
