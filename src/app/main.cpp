// SPDX-License-Identifier: MIT
// zeda: four travelling waves and a ripple, drawn frame by frame on six pages and
// then played back as a loop.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/exit_status.h"
#include "app/options.h"
#include "host/standard_streams.h"
#include "numbers/extended.h"

namespace {

// The status after the help or the version went to standard output: 0, or 1 with
// one line on stderr when it could not be written (a full disk, /dev/full). A reader
// that went away asked for no more.
int printed_status() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  if (errno == EPIPE) return 0;
  std::fprintf(stderr, "zeda: cannot write to standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  zeda::hold_standard_streams();
  const std::vector<std::string> arguments(argv, argv + argc);
  const zeda::ParsedOptions parsed = zeda::parse_options(arguments);
  if (!parsed.options) {
    std::fprintf(stderr, "zeda: %s (try 'zeda --help')\n", parsed.error.c_str());
    return zeda::kExitUsage;
  }
  const zeda::Options& options = *parsed.options;
  if (options.help) {
    std::fputs(zeda::usage_text().c_str(), stdout);
    return printed_status();
  }
  if (options.version) {
    // Which arithmetic computed the figures, for bug reports.
    std::printf("zeda %s (%.*s extended arithmetic)\n", ZEDA_VERSION,
                static_cast<int>(zeda::kExtendedArithmetic.size()),
                zeda::kExtendedArithmetic.data());
    return printed_status();
  }
  int status = 0;
  try {
    status = zeda::run_show(options);
  } catch (const std::exception& error) {
    // Every owner has given back what it took while the error unwound the show.
    std::fprintf(stderr, "zeda: internal error: %s\n", error.what());
    return zeda::kExitFailure;
  }
  zeda::exit_program(status);
}
