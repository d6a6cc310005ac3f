// SPDX-License-Identifier: MIT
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

bool plausible_cell(int width, int height) {
  return width >= 1 && width <= 256 && height >= 1 && height <= 512;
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
  choose(term);
  reset_encoder();
  open_ = true;
  return true;
}

void TerminalScreen::choose(const char* term) {
  graphics_ = TerminalGraphics::kText;
  if (choice_ == GraphicsChoice::kText) return;
  multiplexer_ = inside_multiplexer(std::getenv("TMUX"), term);
  if (choice_ == GraphicsChoice::kAuto && multiplexer_) return;
  // The Linux console shows no images and would print the kitty query's text.
  const bool linux_console = std::string_view(term) == "linux";
  if (choice_ == GraphicsChoice::kAuto && linux_console) return;
  const bool ask_kitty = choice_ != GraphicsChoice::kSixel && !linux_console;
  asked_ns_ = clock_.now_ns();
  awaiting_ = in_fd_ >= 0;
  answer_texts_ = reader_.ask(
      out_fd_, (ask_kitty ? kitty_edit_question() : std::string()) + graphics_question(ask_kitty),
      kAnswerTimeoutNs, is_device_attributes);
  decide();
}

void TerminalScreen::decide() {
  answers_ = read_answers(answer_texts_);
  if (answers_.answered) awaiting_ = false;
  // A cell's size: from the terminal's window size, else from its answers.
  const TerminalSize cells = size();
  const TerminalCells window = host().terminal_size(out_fd_);
  cell_width_ = cell_height_ = 0;
  if (window.pixel_width > 0 && window.pixel_height > 0 && window.columns > 0 && window.rows > 0) {
    cell_width_ = window.pixel_width / window.columns;
    cell_height_ = window.pixel_height / window.rows;
  } else if (answers_.cell_width > 0 && answers_.cell_height > 0) {
    cell_width_ = answers_.cell_width;
    cell_height_ = answers_.cell_height;
  } else if (answers_.pixel_width > 0 && answers_.pixel_height > 0) {
    cell_width_ = answers_.pixel_width / cells.columns;
    cell_height_ = answers_.pixel_height / cells.rows;
  }
  // A cell beyond any font's size is a terminal's error (or a hostile answer): no
  // size is known then.
  if (!plausible_cell(cell_width_, cell_height_)) cell_width_ = cell_height_ = 0;
  const bool pixels_known = cell_width_ > 0 && cell_height_ > 0;
  graphics_ = choose_graphics(choice_, answers_, multiplexer_, pixels_known);
  if (graphics_ == TerminalGraphics::kText) return;
  if (!pixels_known) {
    // Asked for pixels, but the terminal tells no size: a common cell.
    cell_width_ = 10;
    cell_height_ = 20;
  }
  limits_ = GraphicsLimits{};
  if (graphics_ == TerminalGraphics::kKitty) {
    limits_.max_width = limits_.max_height = 1 << 14;
    limits_.kitty_edits = kitty_edits_answered(answer_texts_);
  } else {
    if (answers_.colour_registers > 0) limits_.colour_registers = answers_.colour_registers;
    if (answers_.max_width > 0 && answers_.max_height > 0) {
      limits_.max_width = answers_.max_width;
      limits_.max_height = answers_.max_height;
    }
  }
}

void TerminalScreen::take_late_answers() {
  std::vector<std::string> late = reader_.take_reports();
  if (!awaiting_) return;
  if (late.empty()) {
    if (clock_.now_ns() - asked_ns_ > kLateAnswerNs) awaiting_ = false;
    return;
  }
  for (std::string& answer : late) answer_texts_.push_back(std::move(answer));
  const TerminalGraphics before = graphics_;
  const GraphicsLimits limits = limits_;
  const int cell_width = cell_width_;
  const int cell_height = cell_height_;
  decide();
  if (graphics_ != before || cell_width_ != cell_width || cell_height_ != cell_height ||
      limits_ != limits) {
    draw_whole();
  }
}

PixelGrid TerminalScreen::grid() const {
  const TerminalSize cells = size();
  PixelGrid grid{cells.columns, cells.rows, cell_width_, cell_height_};
  const TerminalCells window = host().terminal_size(out_fd_);
  if (window.pixel_width > 0 && window.pixel_height > 0 && window.columns > 0 && window.rows > 0) {
    const int width = window.pixel_width / window.columns;
    const int height = window.pixel_height / window.rows;
    if (plausible_cell(width, height)) {
      grid.cell_width = width;
      grid.cell_height = height;
    }
  }
  return grid;
}

void TerminalScreen::reset_encoder() {
  if (graphics_ == TerminalGraphics::kText) {
    encoder_.reset(size(), colour_, glyphs_);
  } else {
    graphics_encoder_.reset(graphics_, grid(), limits_);
  }
}

TerminalSize TerminalScreen::size() const {
  const TerminalCells cells = host().terminal_size(out_fd_);
  if (cells.columns > 0 && cells.rows > 0) return {cells.columns, cells.rows};
  return {80, 24};
}

void TerminalScreen::show(const Page& page) {
  if (!open_) return;
  last_ = page;
  if (TerminalSignals::take_resize()) reset_encoder();
  draw(page);
}

void TerminalScreen::draw(const Page& page) {
  bytes_.clear();
  if (graphics_ == TerminalGraphics::kText) {
    encoder_.encode(page, bytes_);
  } else {
    graphics_encoder_.encode(page, bytes_);
  }
  if (!bytes_.empty()) write_all(out_fd_, bytes_, true);
}

void TerminalScreen::draw_whole() {
  reset_encoder();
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
  take_late_answers();
  handle_signals();
}

void TerminalScreen::close() {
  if (!open_) return;
  open_ = false;
  // The images kept for the pictures go with the program.
  if (graphics_ == TerminalGraphics::kKitty) {
    std::string release;
    GraphicsEncoder::release(release);
    write_all(out_fd_, release, true);
  }
  modes_.restore();
  signals_.reset();
}

}  // namespace zeda
