// SPDX-License-Identifier: MIT
// Soak run of the playback (not part of the tests): the whole scene is drawn, then
// played back for ten minutes of virtual time while a key source presses arrows at
// random, with the recorder writing to /dev/null. It samples the resident memory
// once per virtual minute and checks every playback wait: frame_delay is at least
// 1, the wait is a finite number of passes, and the clock never runs backwards.
// A second run presses the left arrow until the doubling overflows, then checks
// that the waits stayed finite all the way and that the overflow report came.
//
//   soak [--minutes N] [--seed N] [--record FILE]
// Exit status 0 when every check held.

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "media/gif_recorder.h"
#include "screens/none/none_screen.h"
#include "show/show.h"

namespace {

using zeda::KeyString;

constexpr std::int64_t kMinuteNs = 60'000'000'000;

long resident_kib() {
  long pages_total = 0;
  long pages_resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(statm);
  }
  return pages_resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Keeps the program's text, to look at after the run.
class KeptText final : public zeda::TextOut {
 public:
  void write(std::string_view text) override { text_ += text; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// What the playback waits looked like, checked as they happen.
class WaitWatch final : public zeda::ServiceTrace {
 public:
  WaitWatch(const zeda::Shared& s, zeda::Clock& clock) : s_(s), clock_(clock) {}

  void on_busy_wait(zeda::Extended passes) override {
    ++waits;
    playing = true;
    const std::int64_t now = clock_.now_ns();
    if (now < last_ns_) fail("the clock ran backwards");
    last_ns_ = now;
    if (!(s_.frame_delay >= 1)) fail("frame_delay below 1");
    if (!zeda::isfinite(passes) || passes < 1) fail("a wait that is not a finite number of passes");
    if (passes > longest_passes) longest_passes = passes;
    const zeda::Extended delay = s_.frame_delay.value();
    if (delay > largest_delay) largest_delay = delay;
    if (waits > 1 && delay > last_delay_) ++doublings;
    if (waits > 1 && delay < last_delay_) ++halvings;
    last_delay_ = delay;
  }

  void fail(const char* what) {
    if (failures++ < 5) std::fprintf(stderr, "soak: %s (wait %ld)\n", what, waits);
  }

  bool playing = false;
  long waits = 0;
  long doublings = 0;
  long halvings = 0;
  long failures = 0;
  zeda::Extended longest_passes = 0;
  zeda::Extended largest_delay = 0;

 private:
  const zeda::Shared& s_;
  zeda::Clock& clock_;
  std::int64_t last_ns_ = 0;
  zeda::Extended last_delay_ = 0;
};

// Keys for the soak: nothing while the scene is drawn, then at each poll of the
// playback an arrow with probability `press`, left or right alike while a wait is
// under kSlowest passes and right above it (a random walk would otherwise drift to
// waits of minutes, leaving few pictures in the run); the input ends `playback_ns`
// after the playback began.
class RandomArrows final : public zeda::KeySource {
 public:
  static constexpr float kSlowest = 4096;  // 0.4 s a picture

  RandomArrows(const zeda::Shared& s, const WaitWatch& watch, zeda::Clock& clock,
               std::int64_t playback_ns, double press, unsigned seed)
      : s_(s),
        watch_(watch),
        clock_(clock),
        playback_ns_(playback_ns),
        press_(press),
        random_(seed) {}

  std::optional<KeyString> poll() override {
    if (!watch_.playing) return KeyString();
    if (start_ns_ < 0) start_ns_ = clock_.now_ns();
    if (clock_.now_ns() - start_ns_ >= playback_ns_) return std::nullopt;
    if (std::uniform_real_distribution<double>(0, 1)(random_) >= press_) return KeyString();
    const bool slower = s_.frame_delay < kSlowest && std::bernoulli_distribution(0.5)(random_);
    return slower ? zeda::kLeftArrowKey : zeda::kRightArrowKey;
  }
  bool wait_for_any_key() override { return true; }
  std::int64_t start_ns() const { return start_ns_; }

 private:
  const zeda::Shared& s_;
  const WaitWatch& watch_;
  zeda::Clock& clock_;
  std::int64_t playback_ns_;
  double press_;
  std::mt19937 random_;
  std::int64_t start_ns_ = -1;
};

// Keys for the doubling run: Enter at once (playback of the first page), then
// left arrows only.
class LeftArrows final : public zeda::KeySource {
 public:
  std::optional<KeyString> poll() override {
    return polls_++ == 0 ? zeda::kEnterKey : zeda::kLeftArrowKey;
  }
  bool wait_for_any_key() override { return true; }

 private:
  long polls_ = 0;
};

// Hands each poll on to the key source set later (one that watches the show's own
// variables, which exist only once the show does).
class LaterKeys final : public zeda::KeySource {
 public:
  std::optional<KeyString> poll() override { return to->poll(); }
  bool wait_for_any_key() override { return to->wait_for_any_key(); }
  zeda::KeySource* to = nullptr;
};

struct Machine {
  zeda::VirtualClock clock;
  zeda::NoneScreen screen{-1, clock};
  LaterKeys keys;
  KeptText out;
  KeptText err;
  std::unique_ptr<zeda::Show> show =
      zeda::make_show(screen, clock, {}, 8, zeda::KeyInput::from(keys), out, err);
  zeda::Shared& s = show->s;
};

int soak(int minutes, unsigned seed, const std::string& record_path) {
  Machine m;
  WaitWatch watch(m.s, m.clock);
  RandomArrows keys(m.s, watch, m.clock, minutes * kMinuteNs, 0.01, seed);
  zeda::Result<std::unique_ptr<zeda::GifRecorder>> created =
      zeda::GifRecorder::create(record_path, m.err);
  if (!created) {
    std::fprintf(stderr, "soak: cannot record to %s: %s\n", record_path.c_str(),
                 created.error().words.c_str());
    return 2;
  }
  std::unique_ptr<zeda::GifRecorder> recorder = std::move(created).value();
  m.keys.to = &keys;
  m.show->presenter.add_sink(recorder.get());
  zeda::Services& io = m.show->services;

  // Samples the memory once per virtual minute of playback, through the trace.
  struct Sampler final : zeda::ServiceTrace {
    Sampler(WaitWatch& w, RandomArrows& k, zeda::Clock& c) : watch(w), keys(k), clock(c) {}
    void on_busy_wait(zeda::Extended passes) override {
      watch.on_busy_wait(passes);
      if (keys.start_ns() < 0) return;
      const std::int64_t minute = (clock.now_ns() - keys.start_ns()) / kMinuteNs;
      if (minute >= static_cast<std::int64_t>(samples.size())) samples.push_back(resident_kib());
    }
    WaitWatch& watch;
    RandomArrows& keys;
    zeda::Clock& clock;
    std::vector<long> samples;
  } sampler(watch, keys, m.clock);
  io.add_trace(&sampler);

  const long before = resident_kib();
  m.show->run();
  recorder->finish(m.clock.now_ns());
  const long after = resident_kib();

  std::printf("soak: %d virtual minutes of playback, seed %u\n", minutes, seed);
  std::printf("  %ld waits, %ld doublings, %ld halvings, %ld pictures\n", watch.waits,
              watch.doublings, watch.halvings,
              static_cast<long>(m.show->presenter.pictures_shown()));
  std::printf("  largest frame_delay %.6g, longest wait %.6g passes\n",
              static_cast<double>(watch.largest_delay), static_cast<double>(watch.longest_passes));
  std::printf("  resident memory (KiB): %ld before the run,", before);
  for (const long kib : sampler.samples) std::printf(" %ld", kib);
  std::printf(" (per minute), %ld at the end\n", after);

  long failures = watch.failures;
  if (sampler.samples.size() < static_cast<std::size_t>(minutes)) {
    std::fprintf(stderr, "soak: only %zu minutes of playback were sampled\n",
                 sampler.samples.size());
    ++failures;
  }
  // Flat: after the first minute (allocator pools warmed up) it grows by less than
  // 1 MiB in all.
  if (sampler.samples.size() >= 2 && after - sampler.samples[1] > 1024) {
    std::fprintf(stderr, "soak: memory grew from %ld KiB to %ld KiB\n", sampler.samples[1], after);
    ++failures;
  }
  if (!m.err.text().empty()) {
    std::fprintf(stderr, "soak: the recorder reported: %s", m.err.text().c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

int doublings() {
  LeftArrows keys;
  Machine m;
  m.keys.to = &keys;
  WaitWatch watch(m.s, m.clock);
  m.show->services.add_trace(&watch);
  m.show->run();
  std::printf(
      "doublings: %ld doublings in %ld waits, largest frame_delay %.6g, "
      "longest wait %.6g passes, virtual clock at %lld ns\n",
      watch.doublings, watch.waits, static_cast<double>(watch.largest_delay),
      static_cast<double>(watch.longest_passes), static_cast<long long>(m.clock.now_ns()));
  long failures = watch.failures;
  if (m.clock.now_ns() != std::numeric_limits<std::int64_t>::max()) {
    std::fprintf(stderr, "doublings: the waits never reached the end of the clock\n");
    ++failures;
  }
  if (m.out.text().find("Overflow") == std::string::npos) {
    std::fprintf(stderr, "doublings: no overflow report: %s\n", m.out.text().c_str());
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = 10;
  unsigned seed = 1;
  std::string record_path = "/dev/null";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--seed") == 0) seed = static_cast<unsigned>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--record") == 0) record_path = argv[i + 1];
  }
  const int soaked = soak(minutes, seed, record_path);
  const int doubled = doublings();
  const bool ok = soaked == 0 && doubled == 0;
  std::printf("%s\n", ok ? "soak: all checks held" : "soak: FAILED");
  return ok ? 0 : 1;
}
