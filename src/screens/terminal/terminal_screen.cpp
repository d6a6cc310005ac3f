// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_screen.h"

#include <cerrno>
#include <string_view>

#include "host/host.h"
#include "host/text_out.h"

namespace zeda {

// Null counts as empty, and the comparison is exact: "256color" gives the 16 colours.
ColourMode colour_mode_of(const char* colorterm) {
  const std::string_view value = colorterm ? colorterm : "";
  return value == "truecolor" || value == "24bit" ? ColourMode::kTrueColour : ColourMode::kAnsi16;
}

Result<void> TerminalScreen::open() {
  if (open_) return {};
  Host& system = host();
  if (!system.is_terminal(out_fd_)) {
    return Error{ENOTTY,
                 "--display terminal draws on standard output, which is not a terminal here"};
  }
  const std::string term = system.environment("TERM").value_or("");
  if (term.empty() || term == "dumb") {
    return Error{
        0, "--display terminal needs a terminal that can move its cursor (TERM is unset or dumb)"};
  }
  colour_ = colour_mode_of(system.environment("COLORTERM").value_or("").c_str());
  glyphs_ = terminal_glyphs(system.locale_codeset().c_str(), term.c_str());
  signals_.emplace();
  TerminalModes::Wanted wanted;
  wanted.modes.raw_keys = in_fd_ >= 0;
  wanted.alternate_screen = true;
  if (Result<void> entered = modes_.enter(in_fd_ >= 0 ? in_fd_ : out_fd_, out_fd_, wanted);
      !entered) {
    signals_.reset();
    return entered;
  }
  reader_.set_quit_byte(modes_.quit_character());
  choose(term);
  reset_encoder();
  open_ = true;
  return {};
}

void TerminalScreen::choose(const std::string& term) {
  const bool multiplexer = inside_multiplexer(host().environment("TMUX").value_or(""), term);
  const std::string question = negotiation_.start(term, multiplexer, in_fd_ >= 0, clock_.now_ns());
  if (!question.empty()) {
    reader_.expect_answers_until(negotiation_.expected_until());
    negotiation_.take(
        reader_.ask(out_fd_, question, TerminalNegotiation::kFirstWaitNs, is_device_attributes),
        clock_.now_ns());
    reader_.expect_answers_until(negotiation_.expected_until());
  }
  decision_ = negotiation_.decide(size(), host().terminal_size(out_fd_));
}

void TerminalScreen::take_late_answers() {
  std::vector<std::string> late = reader_.take_reports();
  const std::int64_t now = clock_.now_ns();
  if (!negotiation_.expecting(now)) {
    // Nothing more is asked: what still comes (an answer later than the late
    // answers' time) is dropped, and no sequence waits for answers any more.
    reader_.expect_answers_until(0);
    return;
  }
  if (!negotiation_.take(std::move(late), now)) return;
  reader_.expect_answers_until(negotiation_.expected_until());
  const GraphicsDecision decision = negotiation_.decide(size(), host().terminal_size(out_fd_));
  if (decision == decision_) return;
  decision_ = decision;
  draw_whole();
}

PixelGrid TerminalScreen::grid() const {
  const TerminalSize cells = size();
  PixelGrid grid{cells.columns, cells.rows, decision_.cell_width, decision_.cell_height};
  // The window's cell now, after a resize or a change of font; else the one found.
  const auto [width, height] = window_cell(host().terminal_size(out_fd_));
  if (width > 0) {
    grid.cell_width = width;
    grid.cell_height = height;
  }
  return grid;
}

void TerminalScreen::reset_encoder() {
  graphics_ = decision_.graphics;
  const PixelGrid pixels = grid();
  // A terminal whose pixels would take more memory than any real screen holds
  // shows text cells at that size instead.
  if (graphics_ != TerminalGraphics::kText && !pixel_area_fits(pixels)) {
    graphics_ = TerminalGraphics::kText;
  }
  if (graphics_ == TerminalGraphics::kText) {
    // A layout scaled to fit is 4:3 on the screen by the cell's shape, where known.
    CellShape cell;
    if (pixels.cell_width > 0 && pixels.cell_height > 0)
      cell = {pixels.cell_width, pixels.cell_height};
    encoder_.reset(size(), colour_, glyphs_, cell);
  } else {
    graphics_encoder_.reset(graphics_, pixels, decision_.limits);
  }
}

TerminalSize TerminalScreen::size() const {
  const TerminalCells cells = host().terminal_size(out_fd_);
  // Both must be known; a half-known size is replaced as a whole.
  if (cells.columns > 0 && cells.rows > 0) return {cells.columns, cells.rows};
  return {80, 24};
}

void TerminalScreen::show(const Page& page) {
  if (!open_) return;
  before_last_ = std::move(last_);
  last_ = page;
  ++shown_count_;
  if (TerminalSignals::take_resize()) {
    reset_encoder();
    whole_ = true;
  }
  deliver();
}

const Page* TerminalScreen::next_picture() {
  if (!last_) return nullptr;
  if (whole_) return &*last_;
  if (given_number_ == shown_count_) return nullptr;
  if (!given_ || *last_ != *given_) return &*last_;
  // The latest is what the terminal shows: the one before it, when the terminal
  // has not had it and it is another picture (a cycle of pages, one behind).
  if (before_last_ && given_number_ < shown_count_ - 1 && *before_last_ != *given_) {
    return &*before_last_;
  }
  given_number_ = shown_count_;  // nothing new to show
  return nullptr;
}

void TerminalScreen::deliver() {
  for (;;) {
    while (sent_ < bytes_.size()) {
      const Result<std::size_t> done =
          host().write_now(out_fd_, bytes_.data() + sent_, bytes_.size() - sent_);
      const int error = error_code(done);
      if (done && *done > 0) {
        sent_ += *done;
      } else if (error == EINTR) {
        continue;
      } else if (error == EAGAIN || error == EWOULDBLOCK) {
        return;  // the rest at the next poll that finds room
      } else {
        // The terminal takes nothing more (it went away): the picture is dropped,
        // and the keys' end of the input ends the show.
        break;
      }
    }
    bytes_.clear();
    sent_ = 0;
    // A picture is taken for the terminal only once it has room for it, so that the
    // one it gets is the latest when it can take one.
    if (!has_next()) return;
    if (const Result<int> room = host().wait_ready(out_fd_, true, 0); !room || *room == 0) return;
    const Page* next = next_picture();
    if (next == nullptr) return;
    given_number_ = next == &*last_ ? shown_count_ : shown_count_ - 1;
    given_ = *next;
    whole_ = false;
    if (graphics_ == TerminalGraphics::kText) {
      encoder_.encode(*given_, bytes_);
    } else {
      graphics_encoder_.encode(*given_, bytes_);
    }
  }
}

bool TerminalScreen::finish_picture() {
  bool taken = true;
  if (sent_ < bytes_.size()) {
    taken = write_patiently(out_fd_, std::string_view(bytes_).substr(sent_), kClosingPatienceNs)
                .has_value();
  }
  bytes_.clear();
  sent_ = 0;
  return taken;
}

void TerminalScreen::draw_whole() {
  reset_encoder();
  whole_ = true;
  deliver();
}

void TerminalScreen::handle_signals() {
  if (TerminalSignals::take_stop()) {
    // The shell gets the terminal after the picture on its way, not in its middle.
    finish_picture();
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
  // While a picture is on its way or waits for the terminal, room for it ends the
  // wait as a key would.
  const bool waiting = sent_ < bytes_.size() || has_next();
  if (reader_.pump(timeout_ns, keys, waiting ? out_fd_ : -1)) deliver();
  take_late_answers();
  handle_signals();
}

void TerminalScreen::close() {
  if (!open_) return;
  open_ = false;
  // The picture on its way is finished, so that the closing sequences are not read
  // as part of it; then the images kept for the pictures go with the program. A
  // bounded attempt each: a terminal that stopped reading must not hold the end.
  const bool taking = finish_picture();
  if (taking && graphics_ == TerminalGraphics::kKitty) {
    std::string release;
    GraphicsEncoder::release(release);
    (void)write_patiently(out_fd_, release, kClosingPatienceNs);
  }
  modes_.restore();
  signals_.reset();
}

}  // namespace zeda
