// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "screens/terminal/terminal_encoder.h"
#include "screens/terminal/terminal_graphics.h"

namespace zeda {

// What a terminal says about itself when asked with graphics_question.
struct TerminalAnswers {
  bool answered = false;     // the device attributes came: every earlier answer is in
  bool sixel = false;        // the device attributes name sixel graphics (4)
  bool kitty = false;        // the kitty graphics query was answered OK
  int colour_registers = 0;  // sixel colour registers; 0: not said
  int max_width = 0;         // the largest sixel image; 0: not said
  int max_height = 0;
  int pixel_width = 0;  // the text area in pixels; 0: not said
  int pixel_height = 0;
  int cell_width = 0;  // one character cell in pixels; 0: not said
  int cell_height = 0;
};

// The largest number an answer's size or count is taken as: far past any screen's
// side, and small enough that sizes built from it never overflow. Larger numbers
// are taken as this (and negative ones, never a size, as its negative).
constexpr int kMostAnsweredNumber = 1 << 16;

// The questions, in one piece: whether kitty images are edited and the kitty
// graphics query (unless `kitty` is false),
// the sixel colour registers and largest image, the text area's size in pixels
// and a cell's, and last the primary device attributes, which every terminal
// answers, so that its answer closes the rest.
std::string graphics_question(bool kitty);
// Whether `answer` (as TerminalKeyDecoder reports it) is the primary device attributes.
bool is_device_attributes(std::string_view answer);
TerminalAnswers read_answers(const std::vector<std::string>& answers);

// The question whether a kitty terminal edits the images it keeps: a 1 x 1 test
// image is sent, edited and deleted, and only the edit is answered. The first of
// graphics_question's, whose device attributes close it.
std::string kitty_edit_question();
// Whether the answers hold an OK for that edit.
bool kitty_edits_answered(const std::vector<std::string>& answers);

// Whether the terminal is a multiplexer that passes no images on: tmux (TMUX set
// and not empty) or screen (TERM screen* or tmux*).
bool inside_multiplexer(std::string_view tmux, std::string_view term);

// What draws the picture: the choice, or for auto the best the answers offer,
// text inside a multiplexer or when the pixel size is not known.
TerminalGraphics choose_graphics(GraphicsChoice choice, const TerminalAnswers& answers,
                                 bool multiplexer, bool pixels_known);

// Whether a character cell of `width` x `height` pixels is one a font can have (up
// to 64 x 128): the size of the pixel area is taken from cells no larger.
bool plausible_cell(int width, int height);

// A cell's size in pixels by the terminal's window (its pixels over its cells),
// where that is a cell a font can have; 0 x 0 otherwise.
std::pair<int, int> window_cell(const TerminalCells& window);

// The most pixels a terminal's text area may hold for the picture to be drawn in
// them: a 5K screen's (5120 x 2880). Beyond that the pixel area would cost more
// memory than any real screen asks for (a terminal that says its cells are huge),
// and text cells draw the picture instead.
constexpr long long kMostTerminalPixels = 5120LL * 2880;
// Whether the pixels of `grid` are no more than kMostTerminalPixels.
bool pixel_area_fits(const PixelGrid& grid);

// How the picture is drawn, as decided from the terminal's answers and its window.
struct GraphicsDecision {
  TerminalGraphics graphics = TerminalGraphics::kText;
  // A cell's size in pixels: from the window, else from the answers, else (pixels
  // asked for without a size) a common 10 x 20; 0 x 0 when no size is known.
  int cell_width = 0;
  int cell_height = 0;
  GraphicsLimits limits;
  friend bool operator==(const GraphicsDecision&, const GraphicsDecision&) = default;
};

// The talk with the terminal about what it shows, from the question to the last
// answer, shaped like the key decoder: it does no I/O, and the time comes as an
// argument. The screen writes the question, hands over the answers the key reader
// found, and lets the key reader hold back a sequence in pieces while answers are
// expected, so that no answer is ever taken for keys.
//
// The first picture waits for the answers at most kFirstWaitNs; answers that come
// later, within kLateAnswerNs of the question (a slow link), are still taken and
// may change the decision (the picture is then redrawn whole). Once the device
// attributes are in, or kLateAnswerNs have passed, no answer is expected any more,
// and what still comes is dropped.
class TerminalNegotiation {
 public:
  static constexpr std::int64_t kFirstWaitNs = 100'000'000;
  static constexpr std::int64_t kLateAnswerNs = 3'000'000'000;

  explicit TerminalNegotiation(GraphicsChoice choice = GraphicsChoice::kAuto) : choice_(choice) {}

  // Begins at `now_ns` with a terminal of type `term` (TERM), `multiplexer` when it
  // passes no images on: the question to write, or nothing where none is asked
  // (text chosen; auto inside a multiplexer or on the Linux console, which shows
  // no images and would print the kitty query's text); `can_answer` false (the
  // terminal cannot be read) asks nothing either.
  std::string start(std::string_view term, bool multiplexer, bool can_answer, std::int64_t now_ns);
  // Takes the answers that came by `now_ns`: kept while answers are expected, else
  // dropped. True when they were kept.
  bool take(std::vector<std::string> answers, std::int64_t now_ns);
  // Whether answers are still expected at `now_ns`.
  bool expecting(std::int64_t now_ns) const;
  // Until when answers are expected: the end of the late answers' time, or 0 once
  // none is expected any more (the device attributes came, or nothing was asked).
  std::int64_t expected_until() const;
  // What the answers so far make of it, for a terminal of `cells` whose window
  // says `window`.
  GraphicsDecision decide(TerminalSize cells, const TerminalCells& window) const;
  const TerminalAnswers& answers() const { return answers_; }

 private:
  GraphicsChoice choice_;
  bool asked_ = false;
  bool multiplexer_ = false;
  std::int64_t asked_ns_ = 0;
  std::vector<std::string> texts_;  // every answer kept, oldest first
  TerminalAnswers answers_;
};

}  // namespace zeda
