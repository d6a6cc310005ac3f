// SPDX-License-Identifier: MIT
#pragma once

namespace zeda {

// The descriptors of the standard streams.
inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// What the services record at start, before any of the program's logic runs.
struct StartupRecord {
  bool stdin_console = false;   // standard input is a terminal
  bool stdout_console = false;  // standard output is a terminal
  // Standard input is a character device that is no terminal (/dev/null), as a
  // desktop starts a program: there is no byte stream to read keys from.
  bool stdin_device = false;
  // The terminal on standard output is the show's text screen: a terminal display,
  // or no screen at all. A terminal that merely started a window is not, and is left
  // as it was: only the program's own text ("1", the fatal report) goes there.
  bool terminal_is_screen = true;
  // That text screen is a terminal's alternate screen, entered by its first clear and
  // left at the end, so that the user's own screen keeps its text. A screen with a
  // text screen of its own (the page's canvas) clears that one instead.
  bool text_screen_alternate = true;

  // Looks at the process's standard input and output.
  static StartupRecord of_process();
};

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so that no
// file the program opens later (a recording) takes the place of standard output
// and receives its text. Call before opening anything.
void hold_standard_streams();

}  // namespace zeda
