// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "host/end_signals.h"

namespace zeda {
namespace {

// The dispositions of the signals a test changes, given back at its end.
class SavedDispositions {
 public:
  explicit SavedDispositions(std::initializer_list<int> signal_numbers) {
    for (const int signal_number : signal_numbers) {
      sigaction(signal_number, nullptr, &saved_[signal_number]);
    }
  }
  ~SavedDispositions() {
    for (const auto& [signal_number, action] : saved_) sigaction(signal_number, &action, nullptr);
  }

 private:
  std::map<int, struct sigaction> saved_;
};

void (*handler_of(int signal_number))(int) {
  struct sigaction found {};
  sigaction(signal_number, nullptr, &found);
  return found.sa_handler;
}

// nohup and the background jobs of scripts start a program with SIGHUP, SIGINT or
// SIGQUIT ignored; they stay ignored, and only the others end the show.
TEST(Signals, ThoseIgnoredAtStartStayIgnored) {
  const SavedDispositions saved{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGPIPE, SIGXFSZ};
  struct Case {
    int signal_number;
    bool ignored_before;
  };
  const Case cases[] = {{SIGHUP, true},   {SIGINT, true},  {SIGQUIT, false},
                        {SIGTERM, false}, {SIGUSR1, true}, {SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    SCOPED_TRACE(c.ignored_before ? "ignored at start" : "default at start");
    std::signal(c.signal_number, c.ignored_before ? SIG_IGN : SIG_DFL);
    install_signal_handlers();
    if (c.ignored_before) {
      EXPECT_EQ(handler_of(c.signal_number), SIG_IGN);
    } else {
      EXPECT_NE(handler_of(c.signal_number), SIG_IGN);
      EXPECT_NE(handler_of(c.signal_number), SIG_DFL);
    }
  }
  // A reader gone and a file-size limit fail the write instead, whatever came before.
  EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);
  EXPECT_EQ(handler_of(SIGXFSZ), SIG_IGN);
}

}  // namespace
}  // namespace zeda
