// zeda: four travelling waves and a ripple, drawn frame by frame on six pages and
// then played back as a loop.

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/exit_status.h"
#include "app/options.h"
#include "host/standard_streams.h"
#include "numbers/extended.h"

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
    return 0;
  }
  if (options.version) {
    // Which arithmetic computed the figures, for bug reports.
    std::printf("zeda %s (%.*s extended arithmetic)\n", ZEDA_VERSION,
                static_cast<int>(zeda::kExtendedArithmetic.size()),
                zeda::kExtendedArithmetic.data());
    return 0;
  }
  int status = 0;
  try {
    status = zeda::run_show(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zeda: internal error: %s\n", error.what());
    return 70;
  }
  zeda::exit_program(status);
}
