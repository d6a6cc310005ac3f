// SPDX-License-Identifier: MIT
// zeda in a browser tab: the show on the page's canvas, and a new show whenever the
// page asks for one after the end.

#include <emscripten.h>

#include <memory>

#include "host/clock.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "pc/services.h"
#include "screens/web/page_text.h"
#include "screens/web/web_clock.h"
#include "screens/web/web_screen.h"
#include "show/show.h"

namespace {

// clang-format off
// Tells the page that the show has ended; returns when the user asks for a new one.
EM_ASYNC_JS(void, page_show_ended, (), {
  await zedaPage.ended();
});
// clang-format on

// Counts the keyboard reads of a show and remembers which one took the latest key.
class KeyReads final : public zeda::ServiceTrace {
 public:
  void on_read_key(const zeda::KeyString& key) override {
    ++reads_;
    if (!key.empty()) last_key_read_ = reads_;
  }
  void restart() { reads_ = last_key_read_ = 0; }
  long last_key_read() const { return last_key_read_; }

 private:
  long reads_ = 0;
  long last_key_read_ = 0;
};

KeyReads key_reads;

}  // namespace

// The number of the keyboard read (counting from 1) that took the latest key of the
// current or last show, 0 before any: a test of the page rebuilds from it the pages
// that the show had when it took its Enter.
extern "C" EMSCRIPTEN_KEEPALIVE long zeda_last_key_read() { return key_reads.last_key_read(); }

int main() {
  zeda::WebClock clock;
  zeda::WebScreen screen(clock);
  zeda::FdTextOut console(zeda::kStandardOutput);
  zeda::FdTextOut errors(zeda::kStandardError);
  // The page is the console: keys, text and the fatal report's key wait are its own.
  zeda::StartupRecord record{true, true};
  record.text_screen_alternate = false;
  for (;;) {
    zeda::PageText text(console);
    const std::unique_ptr<zeda::Show> show =
        zeda::make_show(screen, clock, record, 8, zeda::KeyInput::console(), text, errors);
    text.attach(show->presenter, show->display);
    key_reads.restart();
    show->services.add_trace(&key_reads);
    show->run();
    page_show_ended();
  }
}
