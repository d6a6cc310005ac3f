// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeda {

// The report texts of fatal_error, as the program prints them.
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kOverflow = "Overflow";
inline constexpr std::string_view kModuleName = "ZEDA    ";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// The place in the program's source a service was called from, taken by a default
// argument where the call is written: `Where where = Where::current()`.
class Where {
 public:
  static constexpr Where current(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
    return Where(file, line);
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }

 private:
  constexpr Where(const char* file, unsigned line) : file_(file), line_(line) {}
  const char* file_;
  unsigned line_;
};

// The location of a failing call, shown in the fatal report as SSSS:OOOO. The
// segment group identifies the source file of the call (a 16-bit hash of its
// name), the offset group its line.
struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  static CallSite of(const Where& where);
  std::string text() const;
};

// The report line of fatal_error, without its line ends.
std::string fatal_report_line(std::string_view message, CallSite where);

}  // namespace zeda
