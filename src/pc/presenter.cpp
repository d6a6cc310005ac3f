#include "pc/presenter.h"

#include <algorithm>

#include "pc/program_end.h"

namespace zeda {

bool Presenter::open(std::string& why) {
  if (!open_) open_ = screen_.open(why);
  return open_;
}

void Presenter::close() {
  if (!open_) return;
  open_ = false;
  screen_.close();
}

void Presenter::show(const Page& page) {
  if (shown_any_) wait_until(time_after(last_shown_ns_, kRefreshNs));
  last_shown_ns_ = clock_.now_ns();
  shown_any_ = true;
  ++pictures_shown_;
  if (open_) screen_.show(page);
  for (PictureSink* sink : sinks_) sink->picture(page, last_shown_ns_);
}

void Presenter::wait_until(std::int64_t deadline_ns) {
  check_end();
  if (clock_.is_virtual()) {
    clock_.advance_to(deadline_ns);
    handle_events();
    return;
  }
  for (;;) {
    const std::int64_t left = deadline_ns - clock_.now_ns();
    if (left <= 0) break;
    wait_for_events(std::min(left, kWaitSliceNs));
  }
  handle_events();
}

void Presenter::handle_events() {
  screen_.handle_events(0, keys_);
  check_end();
}

void Presenter::wait_for_events(std::int64_t timeout_ns) {
  screen_.handle_events(clock_.is_virtual() ? 0 : timeout_ns, keys_);
  check_end();
}

void Presenter::check_end() const {
  if (end_requested()) throw ProgramEnd();
}

}  // namespace zeda
