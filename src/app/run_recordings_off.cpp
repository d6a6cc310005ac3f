// SPDX-License-Identifier: MIT
#include "app/run_recordings.h"

namespace zeda {

namespace {

// A build without recording: nothing records, and nothing fails.
class NoRecordings final : public RunRecordings {
 public:
  RecordingSwitch* key_switch() override { return nullptr; }
  void watch(Show& /*show*/) override {}
  bool finish(std::int64_t /*end_ns*/) override { return false; }
};

}  // namespace

std::unique_ptr<RunRecordings> open_run_recordings(const Options& /*options*/,
                                                   bool /*counted_time*/, TextOut& /*err*/) {
  return std::make_unique<NoRecordings>();
}

}  // namespace zeda
