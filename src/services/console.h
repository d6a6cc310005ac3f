#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

namespace zeda {

// What the services record at start, before any of the program's logic runs.
struct StartupRecord {
  bool stdin_console = false;   // standard input is a terminal
  bool stdout_console = false;  // standard output is a terminal

  // Looks at the process's standard input and output.
  static StartupRecord of_process();
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later (a recording) takes the place of standard output
// and receives its text. Call before opening anything.
void hold_standard_streams();

// Standard output for the program's text. Write errors (a closed descriptor, a
// full disk, a reader that went away) are ignored: the show goes on.
class TextOut {
 public:
  virtual ~TextOut() = default;
  virtual void write(std::string_view text) = 0;
};

class FdTextOut final : public TextOut {
 public:
  explicit FdTextOut(int fd) : fd_(fd) {}
  void write(std::string_view text) override;

 private:
  int fd_;
};

// The report texts of fatal_error, as the program prints them.
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";
inline constexpr std::string_view kOverflow = "Overflow";
inline constexpr std::string_view kDivisionByZero = "Division by zero";
inline constexpr std::string_view kModuleName = "ZEDA    ";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// The location of a failing call, shown in the fatal report as SSSS:OOOO. The
// segment group identifies the source file of the call (a 16-bit hash of its
// name), the offset group its line.
struct CallSite {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;

  static CallSite of(const std::source_location& where);
  std::string text() const;
};

// The report line of fatal_error, without its line ends.
std::string fatal_report_line(std::string_view message, CallSite where);

}  // namespace zeda
