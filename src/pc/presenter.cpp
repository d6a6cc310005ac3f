#include "pc/presenter.h"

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
  clock_.wait_until(deadline_ns, *this);
}

void Presenter::handle_events() { wait_for_events(0); }

void Presenter::wait_for_events(std::int64_t timeout_ns) {
  screen_.handle_events(timeout_ns, keys_);
  check_end();
}

void Presenter::check_end() const {
  if (end_requested()) throw ProgramEnd();
}

}  // namespace zeda
