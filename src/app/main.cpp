// SPDX-License-Identifier: MIT
// zeda: four travelling waves and a ripple, drawn frame by frame on six pages and
// then played back as a loop.

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/exit_status.h"
#include "app/options.h"
#include "host/standard_streams.h"
#include "host/text_out.h"
#include "numbers/extended.h"

namespace {

// One line of the program's own on standard error; a failure to write it has
// nowhere left to be told.
void say(const std::string& line) {
  (void)zeda::write_all(zeda::kStandardError, "zeda: " + line + "\n");
}

// Writes the help or the version to standard output: 0, or 1 with one line on
// stderr when it could not be written (a full disk, /dev/full). A reader that went
// away asked for no more.
int print(const std::string& text) {
  const int error = zeda::error_code(zeda::write_all(zeda::kStandardOutput, text));
  if (error == 0 || error == EPIPE) return 0;
  say(std::string("cannot write to standard output: ") + std::strerror(error));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zeda::hold_standard_streams();
  const std::vector<std::string> arguments(argv, argv + argc);
  const zeda::ParsedOptions parsed = zeda::parse_options(arguments);
  if (!parsed.options) {
    say(parsed.error + " (try 'zeda --help')");
    return zeda::kExitUsage;
  }
  const zeda::Options& options = *parsed.options;
  if (options.help) {
    return print(zeda::usage_text());
  }
  if (options.version) {
    // Which arithmetic computed the figures, for bug reports.
    return print(std::string("zeda ") + ZEDA_VERSION + " (" +
                 std::string(zeda::kExtendedArithmetic) + " extended arithmetic)\n");
  }
  int status = 0;
  try {
    status = zeda::run_show(options);
  } catch (const std::exception& error) {
    // Every owner has given back what it took while the error unwound the show.
    say(std::string("internal error: ") + error.what());
    return zeda::kExitFailure;
  }
  zeda::exit_program(status);
}
