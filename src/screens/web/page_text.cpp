// SPDX-License-Identifier: MIT
#include "screens/web/page_text.h"

namespace zeda {

namespace {
// The PC's text mode shows light grey on black.
constexpr long kTextColour = 7;
}  // namespace

void PageText::attach(Presenter& presenter, const Display& graphics) {
  presenter_ = &presenter;
  graphics_ = &graphics;
}

void PageText::write(std::string_view text) {
  std::string plain;
  std::size_t run = 0;  // start of the current run of plain text
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escape_ == Escape::kNone) {
      if (c != '\x1b') continue;
      plain += text.substr(run, i - run);
      put(text.substr(run, i - run));
      escape_ = Escape::kStarted;
      continue;
    }
    if (escape_ == Escape::kStarted) {
      escape_ = c == '[' ? Escape::kInSequence : Escape::kNone;
      parameters_.clear();
    } else if (c >= 0x40 && c <= 0x7E) {
      control_sequence(parameters_, c);
      escape_ = Escape::kNone;
    } else {
      parameters_ += c;
    }
    run = i + 1;
  }
  if (escape_ == Escape::kNone && run < text.size()) {
    plain += text.substr(run);
    put(text.substr(run));
  }
  if (!plain.empty()) copy_.write(plain);
}

void PageText::put(std::string_view text) {
  if (text.empty() || !presenter_ || graphics_->in_graphics()) return;
  if (!text_screen_) {
    text_screen_ = std::make_unique<Display>(1, *presenter_);
    if (!text_screen_->set_screen(Display::kGraphicsMode, 0, 0)) return;
  }
  text_screen_->set_colour(kTextColour);
  text_screen_->write_text(text);
}

void PageText::control_sequence(std::string_view parameters, char final) {
  // The program sends "home" followed by "erase the whole screen": both leave the
  // text screen blank with the cursor at the top left, which is what clearing the
  // page does.
  if (final == 'J' && parameters == "2" && text_screen_ && !graphics_->in_graphics()) {
    text_screen_->clear_screen();
  }
}

}  // namespace zeda
