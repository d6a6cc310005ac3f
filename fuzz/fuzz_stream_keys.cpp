// SPDX-License-Identifier: MIT
// A redirected standard input made of the bytes: a pipe the keys are read from,
// polled until its end on a virtual clock with no screen. Every byte comes out as
// its one-character key, in order, and the end of the input stays the end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "host/clock.h"
#include "pc/key_source.h"
#include "pc/presenter.h"
#include "pc/screen.h"

namespace {

// No screen: events never come, and the virtual clock makes every wait instant.
class NoScreen final : public zeda::Screen {
 public:
  zeda::Result<void> open() override { return {}; }
  void show(const zeda::Page&) override {}
  void handle_events(std::int64_t, zeda::KeyBuffer&) override {}
  void close() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // All of the input is written before the first read: keep to what a pipe holds.
  if (size > 65536) return 0;
  int ends[2];
  if (::pipe(ends) != 0) std::abort();
  std::size_t written = 0;
  while (written < size) {
    const ssize_t done = ::write(ends[1], data + written, size - written);
    if (done <= 0) std::abort();
    written += static_cast<std::size_t>(done);
  }
  ::close(ends[1]);

  NoScreen screen;
  zeda::VirtualClock clock;
  zeda::Presenter presenter(screen, clock);
  zeda::StreamKeys keys(ends[0], presenter);
  for (std::size_t i = 0; i < size; ++i) {
    const std::optional<zeda::KeyString> key = keys.poll();
    if (!key || key->size() != 1 || static_cast<std::uint8_t>((*key)[0]) != data[i]) std::abort();
  }
  if (keys.poll().has_value() || keys.poll().has_value()) std::abort();
  if (keys.wait_for_any_key()) std::abort();
  ::close(ends[0]);
  return 0;
}
