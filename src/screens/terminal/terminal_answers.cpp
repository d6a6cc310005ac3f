// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_answers.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

namespace zeda {

namespace {

// The id of the kitty graphics query's test image.
constexpr std::string_view kQueryId = "31";

// The numbers of `text` ("62;4;22"), separated by ';'; empty pieces count as 0,
// and each is kept within -kMostAnsweredNumber ... kMostAnsweredNumber.
std::vector<int> numbers_of(std::string_view text) {
  std::vector<int> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    long long value = 0;
    if (std::from_chars(text.data() + start, text.data() + end, value).ec ==
        std::errc::result_out_of_range) {
      value = text[start] == '-' ? -kMostAnsweredNumber : kMostAnsweredNumber;
    }
    values.push_back(
        static_cast<int>(std::clamp<long long>(value, -kMostAnsweredNumber, kMostAnsweredNumber)));
    if (end >= text.size()) return values;
    start = end + 1;
  }
}

// A cell's size from the terminal's window, else from the answers (a cell's own
// size, else the text area's over the cells): the first of them a font can have;
// 0 x 0 when none.
std::pair<int, int> cell_size(const TerminalAnswers& answers, TerminalSize cells,
                              const TerminalCells& window) {
  std::pair<int, int> found[3] = {window_cell(window), {answers.cell_width, answers.cell_height}};
  if (answers.pixel_width > 0 && answers.pixel_height > 0 && cells.columns > 0 && cells.rows > 0) {
    found[2] = {answers.pixel_width / cells.columns, answers.pixel_height / cells.rows};
  }
  for (const auto& [width, height] : found) {
    if (plausible_cell(width, height)) return {width, height};
  }
  return {0, 0};
}

// The id of the test image of the question whether images are edited.
constexpr std::string_view kEditQueryId = "32";

// Whether `text` is a kitty graphics answer for image `id` that says OK:
// "_G" keys ";" message, the keys "name=value" apart by ',', one of them `i`
// with exactly that value (an answer for image 310 is none for image 31).
bool kitty_ok_for(std::string_view text, std::string_view id) {
  if (!text.starts_with("_G")) return false;
  const std::size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos || text.substr(semicolon + 1) != "OK") return false;
  std::string_view keys = text.substr(2, semicolon - 2);
  for (;;) {
    const std::size_t comma = std::min(keys.find(','), keys.size());
    const std::string_view key = keys.substr(0, comma);
    if (key.starts_with("i=") && key.substr(2) == id) return true;
    if (comma >= keys.size()) return false;
    keys.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string graphics_question(bool kitty) {
  std::string question;
  if (kitty) {
    question += kitty_edit_question();
    // A 1 x 1 test image that is only checked, never kept.
    question += "\x1b_Gi=";
    question += kQueryId;
    question += ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  }
  question += "\x1b[?1;1;0S";  // sixel colour registers
  question += "\x1b[?2;1;0S";  // the largest sixel image
  question += "\x1b[14t";      // the text area in pixels
  question += "\x1b[16t";      // a cell in pixels
  question += "\x1b[c";        // primary device attributes
  return question;
}

bool is_device_attributes(std::string_view answer) {
  return answer.size() >= 3 && answer.substr(0, 2) == "[?" && answer.back() == 'c';
}

TerminalAnswers read_answers(const std::vector<std::string>& answers) {
  TerminalAnswers read;
  for (const std::string& answer : answers) {
    const std::string_view text = answer;
    if (is_device_attributes(text)) {
      read.answered = true;
      const std::vector<int> values = numbers_of(text.substr(2, text.size() - 3));
      // The first number is the terminal's class; the others are its features.
      read.sixel = std::find(values.begin() + 1, values.end(), 4) != values.end();
    } else if (text.starts_with("_G")) {
      // "_Gi=31;OK", or an error such as "_Gi=31;ENOTSUPPORTED:...".
      read.kitty = read.kitty || kitty_ok_for(text, kQueryId);
    } else if (text.starts_with("[?") && text.back() == 'S') {
      const std::vector<int> values = numbers_of(text.substr(2, text.size() - 3));
      // Item ; status (0: done) ; values.
      if (values.size() >= 3 && values[1] == 0) {
        if (values[0] == 1) read.colour_registers = values[2];
        if (values[0] == 2 && values.size() >= 4) {
          read.max_width = values[2];
          read.max_height = values[3];
        }
      }
    } else if (text.starts_with("[") && text.back() == 't') {
      const std::vector<int> values = numbers_of(text.substr(1, text.size() - 2));
      if (values.size() == 3 && values[1] > 0 && values[2] > 0) {
        if (values[0] == 4) {
          read.pixel_height = values[1];
          read.pixel_width = values[2];
        } else if (values[0] == 6) {
          read.cell_height = values[1];
          read.cell_width = values[2];
        }
      }
    }
  }
  return read;
}

std::string kitty_edit_question() {
  std::string question = "\x1b_Ga=t,i=";
  question += kEditQueryId;
  question += ",s=1,v=1,f=24,t=d,q=2;AAAA\x1b\\\x1b_Ga=f,r=1,i=";
  question += kEditQueryId;
  question += ",x=0,y=0,s=1,v=1,f=24;AAAA\x1b\\\x1b_Ga=d,d=I,i=";
  question += kEditQueryId;
  question += ",q=2\x1b\\";
  return question;
}

bool kitty_edits_answered(const std::vector<std::string>& answers) {
  return std::any_of(answers.begin(), answers.end(),
                     [](const std::string& answer) { return kitty_ok_for(answer, kEditQueryId); });
}

bool inside_multiplexer(std::string_view tmux, std::string_view term) {
  return !tmux.empty() || term.starts_with("screen") || term.starts_with("tmux");
}

TerminalGraphics choose_graphics(GraphicsChoice choice, const TerminalAnswers& answers,
                                 bool multiplexer, bool pixels_known) {
  switch (choice) {
    case GraphicsChoice::kText:
      return TerminalGraphics::kText;
    case GraphicsChoice::kSixel:
      return TerminalGraphics::kSixel;
    case GraphicsChoice::kKitty:
      return TerminalGraphics::kKitty;
    case GraphicsChoice::kAuto:
      break;
  }
  if (multiplexer || !pixels_known) return TerminalGraphics::kText;
  if (answers.kitty) return TerminalGraphics::kKitty;
  if (answers.sixel) return TerminalGraphics::kSixel;
  return TerminalGraphics::kText;
}

bool plausible_cell(int width, int height) {
  return width >= 1 && width <= 64 && height >= 1 && height <= 128;
}

std::pair<int, int> window_cell(const TerminalCells& window) {
  if (window.pixel_width <= 0 || window.pixel_height <= 0 || window.columns <= 0 ||
      window.rows <= 0) {
    return {0, 0};
  }
  const int width = window.pixel_width / window.columns;
  const int height = window.pixel_height / window.rows;
  if (!plausible_cell(width, height)) return {0, 0};
  return {width, height};
}

bool pixel_area_fits(const PixelGrid& grid) {
  const long long width = static_cast<long long>(grid.columns) * grid.cell_width;
  const long long height = static_cast<long long>(grid.rows) * grid.cell_height;
  return width >= 0 && height >= 0 && width * height <= kMostTerminalPixels;
}

std::string TerminalNegotiation::start(std::string_view term, bool multiplexer, bool can_answer,
                                       std::int64_t now_ns) {
  multiplexer_ = multiplexer;
  asked_ = false;
  texts_.clear();
  answers_ = {};
  if (choice_ == GraphicsChoice::kText || !can_answer) return {};
  const bool linux_console = term == "linux";
  if (choice_ == GraphicsChoice::kAuto && (multiplexer || linux_console)) return {};
  asked_ = true;
  asked_ns_ = now_ns;
  return graphics_question(choice_ != GraphicsChoice::kSixel && !linux_console);
}

bool TerminalNegotiation::expecting(std::int64_t now_ns) const {
  return asked_ && !answers_.answered && now_ns - asked_ns_ <= kLateAnswerNs;
}

std::int64_t TerminalNegotiation::expected_until() const {
  return asked_ && !answers_.answered ? asked_ns_ + kLateAnswerNs : 0;
}

bool TerminalNegotiation::take(std::vector<std::string> answers, std::int64_t now_ns) {
  if (answers.empty() || !expecting(now_ns)) return false;
  for (std::string& answer : answers) texts_.push_back(std::move(answer));
  answers_ = read_answers(texts_);
  return true;
}

GraphicsDecision TerminalNegotiation::decide(TerminalSize cells,
                                             const TerminalCells& window) const {
  GraphicsDecision decision;
  std::tie(decision.cell_width, decision.cell_height) = cell_size(answers_, cells, window);
  const bool pixels_known = decision.cell_width > 0;
  decision.graphics = choose_graphics(choice_, answers_, multiplexer_, pixels_known);
  if (decision.graphics == TerminalGraphics::kText) return decision;
  if (!pixels_known) {
    // Asked for pixels, but the terminal tells no size: a common cell.
    decision.cell_width = 10;
    decision.cell_height = 20;
  }
  if (decision.graphics == TerminalGraphics::kKitty) {
    decision.limits.max_width = decision.limits.max_height = 1 << 14;
    decision.limits.kitty_edits = kitty_edits_answered(texts_);
  } else {
    if (answers_.colour_registers > 0) decision.limits.colour_registers = answers_.colour_registers;
    if (answers_.max_width > 0 && answers_.max_height > 0) {
      decision.limits.max_width = answers_.max_width;
      decision.limits.max_height = answers_.max_height;
    }
  }
  return decision;
}

}  // namespace zeda
