// SPDX-License-Identifier: MIT
#include "host/abandon.h"

#include <cstdlib>

#include "host/host.h"
#include "host/standard_streams.h"
#include "host/text_out.h"

namespace zeda {

namespace {

Unfinished* g_newest = nullptr;

}  // namespace

Unfinished::Unfinished() : previous_(g_newest) {
  if (previous_ != nullptr) previous_->next_ = this;
  g_newest = this;
}

Unfinished::~Unfinished() {
  if (next_ != nullptr) next_->previous_ = previous_;
  if (previous_ != nullptr) previous_->next_ = next_;
  if (g_newest == this) g_newest = previous_;
}

void finish_everything_now() noexcept {
  // Each is taken off the list before it is finished, so that none runs twice,
  // even should finishing one abandon the program again.
  while (Unfinished* newest = g_newest) {
    g_newest = newest->previous_;
    if (g_newest != nullptr) g_newest->next_ = nullptr;
    newest->previous_ = nullptr;
    newest->finish_now();
  }
}

void abandon_program(std::string_view line, int status) noexcept {
  finish_everything_now();
  (void)write_all(kStandardError, line);
  (void)write_all(kStandardError, "\n");
  host().exit_now(status);
  std::_Exit(status);  // a host whose exit came back
}

}  // namespace zeda
