#include "screens/terminal/terminal_graphics.h"

#include <gtest/gtest.h>

namespace zeda {
namespace {}  // namespace
}  // namespace zeda
