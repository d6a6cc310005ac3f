// SPDX-License-Identifier: MIT
#include "host/abandon.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zeda {
namespace {

class Note final : public Unfinished {
 public:
  Note(std::string& log, char name) : log_(log), name_(name) {}
  void finish_now() noexcept override { log_ += name_; }

 private:
  std::string& log_;
  char name_;
};

// What is still unfinished is finished newest first, each once; what its owner
// already destroyed is not there any more.
TEST(Abandon, FinishesWhatIsUnfinishedNewestFirstAndOnce) {
  std::string log;
  Note a(log, 'a');
  auto b = std::make_unique<Note>(log, 'b');
  Note c(log, 'c');
  auto d = std::make_unique<Note>(log, 'd');
  b.reset();  // from the middle of the list
  d.reset();  // the newest
  finish_everything_now();
  EXPECT_EQ(log, "ca");
  finish_everything_now();
  EXPECT_EQ(log, "ca");
  Note e(log, 'e');
  finish_everything_now();
  EXPECT_EQ(log, "cae");
}

}  // namespace
}  // namespace zeda
