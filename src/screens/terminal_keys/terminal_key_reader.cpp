// SPDX-License-Identifier: MIT
#include "screens/terminal_keys/terminal_key_reader.h"

#include <algorithm>
#include <cerrno>

#include "host/host.h"
#include "host/program_end.h"
#include "host/text_out.h"

namespace zeda {

bool TerminalKeyReader::read_some(std::int64_t timeout_ns, int room_fd) {
  std::int64_t now = clock_.now_ns();
  if (const std::optional<std::int64_t> deadline = decoder_.deadline()) {
    timeout_ns = std::min(timeout_ns, std::max<std::int64_t>(*deadline - now, 0));
  }
  timeout_ns = std::max<std::int64_t>(timeout_ns, 0);
  Host& system = host();
  bool room = false;
  Result<int> ready = 0;
  if (room_fd < 0 || output_gone_) {
    ready = system.wait_ready(fd_, false, timeout_ns);
  } else {
    // Keys and room for the picture together: neither waits for the other.
    const Result<int> found = system.wait_either(fd_, room_fd, timeout_ns);
    const int found_error = error_code(found);
    if (found_error == EBADF) {
      // One of them is gone: the keys' own wait tells whether it is theirs.
      ready = system.wait_ready(fd_, false, 0);
      if (error_code(ready) == EBADF) {
        room = true;  // the write that follows tells of the other
      } else if (error_code(ready) == EINTR) {
        // A signal came first: the next poll asks again.
      } else {
        // The picture's terminal is gone: nobody sees the show, as when the
        // terminal hangs up. Neither it nor the keys are waited on again, since
        // every wait for it would end at once and the show is ending.
        output_gone_ = true;
        request_end();
        fd_ = -1;
        ready = 0;
      }
    } else if (found_error != 0 && found_error != EINTR) {
      // The wait itself failed (no memory for it): wait for the keys alone this
      // time, so that the poll still waits its time.
      ready = system.wait_ready(fd_, false, timeout_ns);
    } else if (found) {
      room = (*found & Host::kWritable) != 0;
      ready = *found & Host::kReadable;
    } else {
      ready = found;  // a signal came first
    }
  }
  now = clock_.now_ns();
  if (error_code(ready) == EBADF) {
    fd_ = -1;  // not a descriptor any more: only wait from now on
  } else if (ready && *ready > 0 && fd_ >= 0) {
    std::uint8_t bytes[256];
    const Result<std::size_t> got = system.read(fd_, bytes, sizeof bytes);
    if (got && *got > 0) {
      std::span typed(bytes, *got);
      const auto quit = std::find(typed.begin(), typed.end(), quit_byte_);
      if (quit != typed.end()) {
        // What came after the quit is not read as keys: the show ends.
        typed = typed.first(static_cast<std::size_t>(quit - typed.begin()));
        request_end();
      }
      decoder_.feed(typed, now, decoded_);
    } else if (const int error = error_code(got);
               error != EINTR && error != EAGAIN && error != EWOULDBLOCK) {
      // The terminal went away (a closed SSH session): nobody can press a key.
      request_end();
      fd_ = -1;
    }
  }
  decoder_.flush(now, decoded_);
  for (std::string& report : decoder_.take_reports()) reports_.push_back(std::move(report));
  return room;
}

bool TerminalKeyReader::pump(std::int64_t timeout_ns, KeyBuffer& keys, int room_fd) {
  // Keys kept from a question asked meanwhile come first, without waiting.
  const bool room = read_some(decoded_.empty() ? timeout_ns : 0, room_fd);
  for (const BiosKey key : decoded_) keys.push(key);
  decoded_.clear();
  return room;
}

std::vector<std::string> TerminalKeyReader::ask(int out_fd, std::string_view question,
                                                std::int64_t timeout_ns,
                                                bool (*last)(std::string_view answer)) {
  std::vector<std::string> answers;
  if (fd_ < 0) return answers;
  (void)write_all(out_fd, question, true);
  const std::int64_t deadline = clock_.now_ns() + timeout_ns;
  std::size_t seen = reports_.size();
  for (;;) {
    const std::int64_t left = deadline - clock_.now_ns();
    if (left <= 0 || fd_ < 0 || end_requested()) break;
    read_some(left);
    bool done = false;
    for (; seen < reports_.size(); ++seen) done = done || last(reports_[seen]);
    if (done) break;
  }
  answers.swap(reports_);
  return answers;
}

std::vector<std::string> TerminalKeyReader::take_reports() {
  std::vector<std::string> taken;
  taken.swap(reports_);
  return taken;
}

}  // namespace zeda
