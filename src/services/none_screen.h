#pragma once

#include "services/screen.h"

namespace zeda {

// No screen at all: the pages stay in memory. Waits sleep on a real clock.
class NoneScreen final : public Screen {
 public:
  bool open(std::string&) override { return true; }
  void show(const Page&) override {}
  void handle_events(std::int64_t timeout_ns, KeyBuffer& keys) override;
  void close() override {}
};

}  // namespace zeda
