// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string>

#include "host/terminal_modes.h"
#include "host/terminal_signals.h"
#include "pc/screen.h"
#include "screens/terminal/terminal_answers.h"
#include "screens/terminal/terminal_encoder.h"
#include "screens/terminal/terminal_graphics.h"
#include "screens/terminal_keys/terminal_key_reader.h"

namespace zeda {

// The text terminal the program runs in as its screen: the picture drawn on the
// alternate screen with the show's own pixels where the terminal shows sixel or
// kitty graphics (asked at the start, see graphics_question), otherwise with half
// blocks or braille (half blocks only on the Linux console, ASCII where the
// locale's character set is not UTF-8; see terminal_glyphs); keys read in raw
// mode. Works over SSH; needs only standard output to be a terminal.
class TerminalScreen final : public Screen {
 public:
  // `in_fd`: the terminal the keys come from, -1 when standard input is not one.
  // `out_fd`: where the pictures go.
  // `choice`: the pixels to use, or text; auto takes what the terminal answers.
  TerminalScreen(int in_fd, int out_fd, Clock& clock, GraphicsChoice choice = GraphicsChoice::kAuto)
      : in_fd_(in_fd),
        out_fd_(out_fd),
        clock_(clock),
        negotiation_(choice),
        reader_(in_fd, clock) {}

  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;
  ~TerminalScreen() override { close(); }

  // Fails when standard output is not a terminal, or TERM is unset or dumb.
  Result<void> open() override;
  // Never waits for the terminal: a picture's bytes go as far as the terminal takes
  // them now, the rest at the next polls, and each picture goes whole, never cut
  // or mixed with another's. A terminal that cannot take every picture is given,
  // when it has room again, the latest one, or the one before it where the latest
  // is the very picture it was given last (so that a cycle of pages still moves);
  // the pictures between are left out.
  void show(const Page& page) override;
  // Also takes the terminal's signals: a resize redraws the picture whole at the
  // new size; SIGTSTP gives the terminal back and stops, and the continued program
  // takes it again and redraws.
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override;

  // What draws the picture now, once open.
  TerminalGraphics graphics() const { return graphics_; }

 private:
  void handle_signals();
  void draw_whole();
  // Writes what the terminal takes now of the picture on its way, and once that is
  // all out encodes the next picture it should get and goes on with that.
  void deliver();
  // Writes the rest of the picture on its way, waiting for the terminal a bounded
  // while (the end, a stop): false when the terminal was given up on.
  bool finish_picture();
  // Whether a picture may be waiting for the terminal: one shown since it was given
  // the last, or a whole redraw.
  bool has_next() const { return last_ && (whole_ || given_number_ < shown_count_); }
  // The picture the terminal should get next, if any.
  const Page* next_picture();
  TerminalSize size() const;
  // The cells and their size in pixels now; cells of 0 x 0 pixels when not known.
  PixelGrid grid() const;
  void reset_encoder();
  // Asks the terminal what it shows (waiting at most
  // TerminalNegotiation::kFirstWaitNs for the answers) and chooses the graphics.
  void choose(const std::string& term);
  // Takes the answers that came after the first picture; where they change the
  // graphics, the picture is redrawn whole.
  void take_late_answers();

  int in_fd_;
  int out_fd_;
  Clock& clock_;
  bool open_ = false;
  TerminalNegotiation negotiation_;
  GraphicsDecision decision_;  // by the answers so far
  // What draws the picture at the terminal's size now: the decision's, or text
  // where its pixels would not fit.
  TerminalGraphics graphics_ = TerminalGraphics::kText;
  ColourMode colour_ = ColourMode::kAnsi16;
  TerminalGlyphs glyphs_ = TerminalGlyphs::kUnicode;
  std::optional<TerminalSignals> signals_;
  TerminalModes modes_;
  TerminalKeyReader reader_;
  TerminalEncoder encoder_;
  GraphicsEncoder graphics_encoder_;
  std::optional<Page> last_;         // the latest picture
  std::optional<Page> before_last_;  // the one shown before it
  std::int64_t shown_count_ = 0;     // pictures shown so far: the latest is this one
  std::optional<Page> given_;        // the picture the terminal was last given
  std::int64_t given_number_ = 0;    // and its number, counted as shown_count_
  bool whole_ = false;               // the encoder starts over: the next picture goes
  std::string bytes_;                // the bytes of the picture on its way
  std::size_t sent_ = 0;             // how many of them the terminal has taken
};

// The colours a terminal shows, by its COLORTERM variable (may be null).
ColourMode colour_mode_of(const char* colorterm);

}  // namespace zeda
