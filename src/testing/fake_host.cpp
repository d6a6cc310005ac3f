// SPDX-License-Identifier: MIT
#include "testing/fake_host.h"

#include <algorithm>
#include <cstring>

#include "host/program_end.h"

namespace zeda::testing {

// Takes the front step and drops it, or gives back `otherwise` when the script is empty, so
// callers pass their past-the-script behaviour as that argument. A step's signal is requested
// before the step is returned: the caller gets its result with the end already asked for.
FakeHost::Step FakeHost::take(std::deque<Step>& script, Step otherwise) {
  if (script.empty()) return otherwise;
  const Step step = script.front();
  script.pop_front();
  if (step.end_signal != 0) request_end_by_signal(step.end_signal);
  return step;
}

// The call is logged whether or not `fd` is scripted. A read over the end comes back short: with
// 10 bytes held, offset 8 and size 4 give 2 bytes, and offset 10 gives 0.
Result<std::size_t> FakeHost::read_at(int fd, void* data, std::size_t size, long long offset) {
  const auto file = contents.find(fd);
  if (file == contents.end()) return Error{-refuse("read at " + std::to_string(fd))};
  calls.push_back("read at " + std::to_string(fd));
  // Must precede the unsigned comparison below, where -1 would turn into a huge offset and pass
  // for the end of the file.
  if (offset < 0) return Error{EINVAL};
  const std::string& bytes = file->second;
  if (static_cast<unsigned long long>(offset) >= bytes.size()) return std::size_t{0};
  const std::size_t count = std::min(size, bytes.size() - static_cast<std::size_t>(offset));
  std::memcpy(data, bytes.data() + offset, count);
  return count;
}

void FakeHost::sleep_ns(std::int64_t span_ns) {
  // The clock never moves back: a zero or negative span leaves it alone.
  if (span_ns > 0) now += span_ns;
}

// Looks only at the front piece, so `arrivals` must be queued in order of time; a late piece at
// the front holds back those behind it.
void FakeHost::arrive() {
  while (!arrivals.empty() && arrivals.front().at_ns <= now) {
    input += arrivals.front().bytes;
    arrivals.pop_front();
  }
}

Result<int> FakeHost::wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) {
  return ready_or_error(scripted_wait_ready(fd, for_writing, timeout_ns));
}

int FakeHost::scripted_wait_ready(int fd, bool for_writing, std::int64_t timeout_ns) {
  if (fd < 0) {
    sleep_ns(timeout_ns);
    return 0;
  }
  // Scripted steps win over timed input, which takes over once `waits` is empty.
  if (timed_input && waits.empty()) {
    const Result<int> found = wait_either(for_writing ? -1 : fd, for_writing ? fd : -1, timeout_ns);
    if (!found) return -found.error().code;
    return *found != 0 ? 1 : 0;
  }
  // Past the script, only a wait to write to a full reader (`room` 0) runs out.
  const Step step = take(waits, Step{for_writing && room == 0 ? 0 : 1});
  if (step.result == 0) sleep_ns(timeout_ns);
  return static_cast<int>(step.result);
}

Result<int> FakeHost::wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) {
  return ready_or_error(scripted_wait_either(read_fd, write_fd, timeout_ns));
}

int FakeHost::scripted_wait_either(int read_fd, int write_fd, std::int64_t timeout_ns) {
  const int looked = (read_fd >= 0 ? kReadable : 0) | (write_fd >= 0 ? kWritable : 0);
  if (looked == 0) {
    sleep_ns(timeout_ns);
    return 0;
  }
  if (timed_input && waits.empty()) {
    // Input comes when its time has come: the wait moves the clock on to the next
    // arrival that falls within it.
    int found = write_fd >= 0 && room != 0 ? kWritable : 0;
    if (read_fd >= 0) {
      arrive();
      // A wait that can already write does not pass time for input. Otherwise, with `now` 100 and
      // a timeout of 50, a piece due at 130 moves the clock to 130 and is found; one due at 151 is
      // not, and the clock stops at 150.
      if (input.empty() && found == 0 && !arrivals.empty() &&
          arrivals.front().at_ns - now <= timeout_ns) {
        now = std::max(now, arrivals.front().at_ns);
        arrive();
      }
      if (!input.empty()) found |= kReadable;
    }
    if (found == 0) sleep_ns(timeout_ns);
    return found;
  }
  const Step step = take(waits, Step{room == 0 ? looked & ~kWritable : looked});
  // Errors leave before the mask, which would strip the sign and make them look like readiness or
  // a timeout.
  if (step.result < 0) return static_cast<int>(step.result);
  const int found = static_cast<int>(step.result) & looked;
  // A step naming only a side that was not looked at also counts as a timeout and spends the time.
  if (found == 0) sleep_ns(timeout_ns);
  return found;
}

Result<std::size_t> FakeHost::read(int fd, void* data, std::size_t size) {
  return count_or_error(scripted_read(fd, data, size));
}

long FakeHost::scripted_read(int, void* data, std::size_t size) {
  ++read_calls;
  if (timed_input) {
    arrive();
    // With timed input, nothing arrived yet is EAGAIN, since a result of 0 would mean the end of
    // the input.
    if (input.empty() && reads.empty()) return -EAGAIN;
  }
  const Step step = take(reads, Step{static_cast<long>(input.size())});
  if (step.result <= 0) return step.result;
  // A step of 10 with a size of 4 and 6 bytes of input gives 4 and leaves 2 for the next read.
  const std::size_t got = std::min({static_cast<std::size_t>(step.result), size, input.size()});
  std::memcpy(data, input.data(), got);
  input.erase(0, got);
  return static_cast<long>(got);
}

Result<std::size_t> FakeHost::write(int fd, const void* data, std::size_t size) {
  return count_or_error(scripted_write(fd, data, size));
}

long FakeHost::scripted_write(int, const void* data, std::size_t size) {
  write_sizes.push_back(size);
  // With `room` 5, a write of 8 takes 5 and the next one fails with EAGAIN. Scripted steps,
  // handled below, leave `room` unchanged.
  if (writes.empty() && room >= 0) {
    const long done = std::min(room, static_cast<long>(size));
    if (done == 0) return -EAGAIN;
    room -= done;
    written.append(static_cast<const char*>(data), static_cast<std::size_t>(done));
    return done;
  }
  const Step step = take(writes, Step{static_cast<long>(size)});
  if (step.result <= 0) return step.result;
  const std::size_t done = std::min(static_cast<std::size_t>(step.result), size);
  written.append(static_cast<const char*>(data), done);
  return static_cast<long>(done);
}

// Marks the settings it hands out, so that the calls taking them back can log when they were given
// others. Without a terminal, `found` stays untouched.
bool FakeHost::read_terminal_settings(int fd, TerminalSettings& found) {
  calls.push_back("read settings " + std::to_string(fd));
  if (!terminal) return false;
  found = TerminalSettings{};
  found.state[0] = 'f';  // the settings as found
  found.quit_character = 0x1C;
  return true;
}

void FakeHost::set_terminal_modes(int fd, const TerminalSettings& found,
                                  TerminalModeRequest request) {
  calls.push_back(std::string(request.raw_keys ? "raw keys " : "no echo ") + std::to_string(fd) +
                  (found.state[0] == 'f' ? "" : " from unknown settings"));
}

bool FakeHost::restore_terminal(int fd, const TerminalSettings& found, int out_fd,
                                std::string_view leaving) {
  // The leaving text joins `written` and is logged ahead of the restore, so a test can check that
  // order.
  if (!leaving.empty()) {
    calls.push_back("leave screen " + std::to_string(out_fd));
    written.append(leaving);
  }
  calls.push_back("restore " + std::to_string(fd) +
                  (found.state[0] == 'f' ? "" : " with unknown settings"));
  return terminal_takes_settings;
}

void FakeHost::discard_terminal_input(int fd) {
  calls.push_back("discard input " + std::to_string(fd));
}

void FakeHost::catch_terminal_signals(bool on) {
  calls.push_back(on ? "catch terminal signals" : "release terminal signals");
}

}  // namespace zeda::testing
