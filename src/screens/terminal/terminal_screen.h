#pragma once

#include <optional>
#include <string>

#include "host/terminal_modes.h"
#include "host/terminal_signals.h"
#include "pc/screen.h"
#include "screens/terminal/terminal_encoder.h"
#include "screens/terminal_keys/terminal_key_reader.h"

namespace zeda {

// The text terminal the program runs in as its screen: the picture drawn with
// half blocks or braille on the alternate screen (half blocks only on the Linux
// console, ASCII where the locale's character set is not UTF-8; see
// terminal_glyphs), keys read in raw mode. Works
// over SSH; needs only standard output to be a terminal.
class TerminalScreen final : public Screen {
 public:
  // `in_fd`: the terminal the keys come from, -1 when standard input is not one.
  // `out_fd`: where the pictures go.
  TerminalScreen(int in_fd, int out_fd, Clock& clock)
      : in_fd_(in_fd), out_fd_(out_fd), clock_(clock), reader_(in_fd, clock) {}
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;
  ~TerminalScreen() override { close(); }

  // Fails when standard output is not a terminal, or TERM is unset or dumb.
  bool open(std::string& why) override;
  void show(const Page& page) override;
  // Also takes the terminal's signals: a resize redraws the picture whole at the
  // new size; SIGTSTP gives the terminal back and stops, and the continued program
  // takes it again and redraws.
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override;

 private:
  void handle_signals();
  void draw_whole();
  void draw(const Page& page);
  TerminalSize size() const;

  int in_fd_;
  int out_fd_;
  Clock& clock_;
  bool open_ = false;
  ColourMode colour_ = ColourMode::kAnsi16;
  TerminalGlyphs glyphs_ = TerminalGlyphs::kUnicode;
  std::optional<TerminalSignals> signals_;
  TerminalModes modes_;
  TerminalKeyReader reader_;
  TerminalEncoder encoder_;
  std::optional<Page> last_;
  std::string bytes_;
};

// The character set of the locale that LC_ALL, LC_CTYPE and LANG name, as
// nl_langinfo calls it; ASCII's when the named locale does not exist.
std::string locale_codeset();

// The colours a terminal shows, by its COLORTERM variable (may be null).
ColourMode colour_mode_of(const char* colorterm);

}  // namespace zeda
