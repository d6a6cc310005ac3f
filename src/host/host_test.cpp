// SPDX-License-Identifier: MIT
#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "testing/fake_host.h"

namespace zeda {
namespace {

// A variable set to nothing is no display: the window would find none there.
TEST(Environment, AGraphicalDisplayIsNamedBySomething) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> variables;
    bool named;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"an X display", {{"DISPLAY", ":0"}}, true},
      {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"a driver chosen", {{"SDL_VIDEODRIVER", "dummy"}}, true},
      {"an empty DISPLAY", {{"DISPLAY", ""}}, false},
      {"every one empty",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
       false},
      {"an empty DISPLAY beside Wayland", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "w"}}, true},
      {"another variable", {{"TERM", "xterm"}}, false},
  };
  for (const Case& c : cases) {
    testing::FakeHost system;
    system.variables = c.variables;
    HostOverride use(system);
    EXPECT_EQ(graphical_display_named(), c.named) << c.what;
  }
}

// The system's host reads the process's own environment, empty values as they are.
TEST(Environment, TheSystemHostReadsTheProcesssVariables) {
  ::setenv("ZEDA_HOST_TEST_SET", "a value", 1);
  ::setenv("ZEDA_HOST_TEST_EMPTY", "", 1);
  ::unsetenv("ZEDA_HOST_TEST_UNSET");
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_SET"), "a value");
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_EMPTY"), "");
  EXPECT_EQ(host().environment("ZEDA_HOST_TEST_UNSET"), std::nullopt);
  EXPECT_TRUE(environment_set("ZEDA_HOST_TEST_SET"));
  EXPECT_FALSE(environment_set("ZEDA_HOST_TEST_EMPTY"));
  EXPECT_FALSE(environment_set("ZEDA_HOST_TEST_UNSET"));
  ::unsetenv("ZEDA_HOST_TEST_SET");
  ::unsetenv("ZEDA_HOST_TEST_EMPTY");
}

}  // namespace
}  // namespace zeda
