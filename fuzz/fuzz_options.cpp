// SPDX-License-Identifier: MIT
// The command line, made from the bytes: NUL separates the arguments. Whatever they
// are, parse_options gives either options or one printable line to report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"zeda"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) arguments.push_back(current);

  const zeda::ParsedOptions parsed = zeda::parse_options(arguments);
  if (parsed.options) {
    const zeda::Options& options = *parsed.options;
    if (!parsed.error.empty()) std::abort();
    if (options.scale < 0 || options.scale > 16) std::abort();
    const int kib = options.video_memory_kib;
    if (kib != 64 && kib != 128 && kib != 256) std::abort();
    if (options.loop_seconds < 1 || options.loop_seconds > 3600) std::abort();
    if ((options.record_loop || options.skip_dark_start) && options.record_path.empty()) {
      std::abort();
    }
  } else {
    // One line on stderr, with nothing in it a terminal would act on.
    if (parsed.error.empty()) std::abort();
    for (const char c : parsed.error) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) std::abort();
    }
  }
  // The parser starts afresh each time: the same line gives the same outcome.
  const zeda::ParsedOptions again = zeda::parse_options(arguments);
  if (again.error != parsed.error || again.options.has_value() != parsed.options.has_value()) {
    std::abort();
  }
  return 0;
}
