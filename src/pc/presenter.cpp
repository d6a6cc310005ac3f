// SPDX-License-Identifier: MIT
#include "pc/presenter.h"

#include <algorithm>
#include <limits>

#include "host/program_end.h"

namespace zeda {

Result<void> Presenter::open() {
  if (open_) return {};
  Result<void> opened = screen_.open();
  // After a failure a later call tries again, and show() still paces and feeds the sinks.
  open_ = opened.has_value();
  return opened;
}

void Presenter::close() {
  if (!open_) return;
  open_ = false;
  screen_.close();
}

void Presenter::show(const Page& page) {
  if (!shown_any_) {
    grid_start_ns_ = clock_.now_ns();
    last_refresh_ = 0;
  } else {
    // The first refresh from now on, and never the one that showed the last picture.
    const std::int64_t since = clock_.now_ns() - grid_start_ns_;
    // Rounds up: 20,000,000 ns since the start gives refresh 2, exactly 14,285,715 gives 1.
    std::int64_t refresh = since / kRefreshNs + (since % kRefreshNs > 0 ? 1 : 0);
    // Right after a picture the division can give its own refresh again.
    refresh = std::max(refresh, last_refresh_ + 1);
    // The cap keeps the product below from overflowing.
    constexpr std::int64_t kLastRefresh = std::numeric_limits<std::int64_t>::max() / kRefreshNs;
    wait_until(time_after(grid_start_ns_, std::min(refresh, kLastRefresh) * kRefreshNs));
    // Not reached when the wait throws ProgramEnd, so an interrupted picture is neither counted
    // nor shown.
    last_refresh_ = refresh;
  }
  const std::int64_t shown_ns = clock_.now_ns();
  shown_any_ = true;
  ++pictures_shown_;
  if (open_) screen_.show(page);
  for (PictureSink* sink : sinks_) sink->picture(page, shown_ns);
}

void Presenter::wait_until(std::int64_t deadline_ns) {
  check_end();
  clock_.wait_until(deadline_ns, *this);
}

void Presenter::handle_events() { wait_for_events(0); }

void Presenter::wait_for_events(std::int64_t timeout_ns) {
  screen_.handle_events(timeout_ns, keys_);
  // Checked after the events, since handling them may itself request the end.
  check_end();
}

void Presenter::check_end() const {
  if (end_requested()) throw ProgramEnd();
}

}  // namespace zeda
