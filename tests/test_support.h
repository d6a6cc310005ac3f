#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "control/shared.h"
#include "control/single.h"
#include "services/clock.h"
#include "services/key_source.h"
#include "services/pages.h"
#include "services/presenter.h"
#include "services/screen.h"
#include "services/services.h"

namespace zeda::testing {

// A screen that keeps every picture it was shown.
class RecordingScreen final : public Screen {
 public:
  bool open(std::string& why) override {
    if (!can_open) why = "no screen in this test";
    opened = can_open;
    return can_open;
  }
  void show(const Page& page) override { shown.push_back(page); }
  void handle_events(std::int64_t, KeyBuffer&) override {}
  void close() override { closed = true; }

  bool can_open = true;
  bool opened = false;
  bool closed = false;
  std::vector<Page> shown;
};

// Keys as a script: each poll takes the next entry; an entry of nullopt, or the end
// of the script, is the end of the input.
class ScriptedKeys final : public KeySource {
 public:
  ScriptedKeys() = default;
  explicit ScriptedKeys(std::deque<std::optional<KeyString>> script) : keys(std::move(script)) {}
  std::optional<KeyString> poll() override {
    ++polls;
    if (keys.empty()) return end_after_script ? std::nullopt : std::optional<KeyString>("");
    std::optional<KeyString> key = keys.front();
    keys.pop_front();
    return key;
  }
  bool wait_for_any_key() override {
    ++key_waits;
    return true;
  }

  std::deque<std::optional<KeyString>> keys;
  bool end_after_script = true;
  int polls = 0;
  int key_waits = 0;
};

class StringTextOut final : public TextOut {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The services of the program on a recording screen, a virtual clock and
// scripted keys.
struct Rig {
  explicit Rig(int page_count = 8, StartupRecord record = {})
      : presenter(screen, clock),
        display(page_count, presenter),
        io(record, display, presenter, keys, out, err) {}

  RecordingScreen screen;
  VirtualClock clock;
  Presenter presenter;
  Display display;
  ScriptedKeys keys;
  StringTextOut out;
  StringTextOut err;
  Services io;
  Shared s;
};

// A float as its bit pattern, for failure messages that show where values differ.
inline std::string hex_of(float value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9g (0x%08X)", static_cast<double>(value),
                Single(value).bits());
  return buffer;
}

}  // namespace zeda::testing

// Compares two floats bit for bit and prints both in hexadecimal when they differ.
#define EXPECT_SINGLE(actual, expected)                                                        \
  EXPECT_EQ(::zeda::Single(actual).bits(), ::zeda::Single(expected).bits())                    \
      << "actual " << ::zeda::testing::hex_of(::zeda::Single(actual).value()) << ", expected " \
      << ::zeda::testing::hex_of(::zeda::Single(expected).value())
