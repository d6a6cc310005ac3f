// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/text_out.h"
#include "pc/display.h"
#include "pc/presenter.h"

namespace zeda {

// The program's text output on a screen that has no text mode of its own (the
// page's canvas). Until the graphics mode is entered it is the PC's text screen:
// light grey text with the program's own 8 x 8 font, 40 columns by 25 rows, cleared
// by the terminal's clear sequence. Once in graphics mode the display layer draws
// the text itself. Every character also goes to `copy` (the browser's console),
// without the control sequences.
class PageText final : public TextOut {
 public:
  explicit PageText(TextOut& copy) : copy_(copy) {}

  // The screen's pictures go through the show's presenter, so that the text keeps
  // the pace of the display; `graphics` is the show's display. Text written before
  // this call only goes to the copy.
  void attach(Presenter& presenter, const Display& graphics);

  void write(std::string_view text) override;

 private:
  enum class Escape { kNone, kStarted, kInSequence };

  void put(std::string_view text);
  void control_sequence(std::string_view parameters, char final);

  TextOut& copy_;
  const Display* graphics_ = nullptr;
  std::unique_ptr<Display> text_screen_;
  Presenter* presenter_ = nullptr;
  Escape escape_ = Escape::kNone;
  std::string parameters_;
};

}  // namespace zeda
