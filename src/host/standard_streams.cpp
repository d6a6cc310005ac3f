#include "host/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  struct stat in {};
  record.stdin_device =
      !record.stdin_console && ::fstat(STDIN_FILENO, &in) == 0 && S_ISCHR(in.st_mode);
  record.stdout_console = ::isatty(STDOUT_FILENO) == 1;
  return record;
}

}  // namespace zeda
