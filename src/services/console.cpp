/*
 * Looks after the standard descriptors and words the fatal report. Descriptors are first held
 * open, then tested for being terminals and written to through FdTextOut. For a report,
 * CallSite::of packs a source location into two 16-bit numbers, which fatal_report_line prints
 * after the message.
 */
#include "services/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zeda {

void hold_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int held = ::open("/dev/null", O_RDWR);
    if (held >= 0 && held != fd) ::close(held);
  }
}

StartupRecord StartupRecord::of_process() {
  StartupRecord record;
  record.stdin_console = ::isatty(STDIN_FILENO) == 1;
  record.stdout_console = ::isatty(STDOUT_FILENO) == 1;
  return record;
}

void FdTextOut::write(std::string_view text) {
  while (!text.empty()) {
    const ssize_t done = ::write(fd_, text.data(), text.size());
    // A signal before any byte went out is retried; other errors drop the rest of the text, and a
    // short write continues below.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(done));
  }
}

CallSite CallSite::of(const std::source_location& where) {
  std::string_view file = where.file_name();
  // Only the base name is hashed, so the directory of the build does not change the number.
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a, folded to 16 bits
  for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  CallSite site;
  site.segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  // Lines past 65535 wrap: 65537 shows as 0001.
  site.offset = static_cast<std::uint16_t>(where.line());
  return site;
}

std::string CallSite::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", segment, offset);
  return buffer;
}

std::string fatal_report_line(std::string_view message, CallSite where) {
  std::string line(message);
  line += " in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += where.text();
  return line;
}

}  // namespace zeda
