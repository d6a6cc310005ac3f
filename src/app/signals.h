#pragma once

namespace zeda {

// Makes SIGINT, SIGTERM and SIGHUP ask for an orderly end (see request_end) and
// keeps a reader that went away from killing the process with SIGPIPE. Blocking
// calls are interrupted rather than restarted, so that the request is seen.
void install_signal_handlers();

}  // namespace zeda
