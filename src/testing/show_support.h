// SPDX-License-Identifier: MIT
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "logic/scene/scene.h"
#include "numbers/single.h"
#include "show/show.h"
#include "testing/blank_screen.h"

namespace zeda::testing {

// A screen that keeps every picture it was shown.
class RecordingScreen final : public Screen {
 public:
  Result<void> open() override {
    opened = can_open;
    if (!can_open) return Error{ENODEV, "no screen in this test"};
    return {};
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
// scripted keys: a whole show, with its parts at hand.
struct Rig {
  explicit Rig(int page_count = 8, StartupRecord record = {})
      : show(make_show(screen, clock, record, page_count, KeyInput::from(keys), out, err)) {}

  RecordingScreen screen;
  VirtualClock clock;
  ScriptedKeys keys;
  StringTextOut out;
  StringTextOut err;
  std::unique_ptr<Show> show;
  Presenter& presenter = show->presenter;
  Display& display = show->display;
  Services& services = show->services;
  Shared& s = show->s;
};

// The whole scene with 3456 keys, as the batch run: drawn, then played back for
// about three seconds on a virtual clock, every picture shown handed to `sink`.
class WholeRun {
 public:
  explicit WholeRun(PictureSink& sink) {
    for (int i = 0; i < 3456; ++i) keys.keys.push_back(KeyString("x"));
    const std::unique_ptr<Show> show =
        make_show(screen, clock, {}, 8, KeyInput::from(keys), out, out);
    show->presenter.add_sink(&sink);
    show->run();
  }

  BlankScreen screen;
  VirtualClock clock;
  ScriptedKeys keys;
  NullTextOut out;
};

// A fresh temporary folder, removed with what is in it at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zeda-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ignored)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

// The whole content of the file at `path` ("" when it cannot be read).
inline std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

namespace zeda::testing {

// Keeps every service call of a run, in order.
class CallLog final : public ServiceTrace {
 public:
  struct Plot {
    Single x, y;
    long colour;
  };
  struct Copy {
    long source, destination;
  };
  struct Screen {
    long active, visible;
  };

  void on_set_screen(long active, long visible) override { screens.push_back({active, visible}); }
  void on_copy_page(long source, long destination) override {
    copies.push_back({source, destination});
  }
  void on_plot_point(Single x, Single y, long colour) override { plots.push_back({x, y, colour}); }
  void on_read_key(const KeyString& key) override { keys.push_back(key); }
  void on_busy_wait(Extended passes) override { waits.push_back(passes); }

  std::vector<Plot> plots;
  std::vector<Copy> copies;
  std::vector<Screen> screens;
  std::vector<KeyString> keys;
  std::vector<Extended> waits;
};

}  // namespace zeda::testing

namespace zeda::testing {

// Follows a whole scene frame by frame: the shared variables as each frame was
// closed, and whether any of its points landed on the screen.
class FrameLog final : public ServiceTrace {
 public:
  struct Frame {
    Shared s;               // the variables when advance_frame began
    std::size_t plots = 0;  // plot calls of the frame
    bool on_screen = false;
  };

  // `scene_started`: the script has already switched to mode 7, so every set_screen
  // seen is a frame step.
  FrameLog(const Shared& shared, const Display& display, bool scene_started = false)
      : shared_(shared), display_(display), started_(scene_started) {}

  void on_plot_point(Single x, Single y, long) override {
    ++current_.plots;
    if (display_.map_point(x, y)) current_.on_screen = true;
  }
  void on_set_screen(long, long) override {
    if (!started_) {  // the script's own switch to mode 7
      started_ = true;
      return;
    }
    current_.s = shared_;
    frames.push_back(current_);
    current_ = Frame{};
  }

  std::vector<Frame> frames;

 private:
  const Shared& shared_;
  const Display& display_;
  Frame current_;
  bool started_;
};

// Runs the whole scene with no key pressed, up to the start of playback.
inline FrameLog draw_whole_scene(Rig& rig) {
  FrameLog log(rig.s, rig.display);
  rig.services.add_trace(&log);
  rig.keys.end_after_script = false;
  start_scene(rig.s, rig.services);
  draw_scene(rig.s, rig.services);
  rig.services.remove_trace(&log);
  return log;
}

}  // namespace zeda::testing
