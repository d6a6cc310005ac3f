/*
 * Repeats the system write, dropping the accepted bytes from the view each time, until it is empty
 * or an error ends the loop.
 */
#include "pc/text_out.h"

#include <unistd.h>

#include <cerrno>

#include "pc/program_end.h"

namespace zeda {

int write_all(int fd, std::string_view bytes, bool until_end_requested) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) {
      if (until_end_requested && end_requested()) return EINTR;
      continue;
    }
    if (done < 0) return errno;
    // Retrying could loop forever, as the view would not shrink.
    if (done == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return 0;
}

}  // namespace zeda
