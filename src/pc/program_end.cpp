/*
 * Keeps one flag that a signal handler can set and ordinary code polls until it is cleared.
 */
#include "pc/program_end.h"

#include <atomic>
#include <csignal>

namespace zeda {
namespace {

volatile std::sig_atomic_t g_end_requested = 0;

}  // namespace

void request_end() noexcept { g_end_requested = 1; }
bool end_requested() noexcept { return g_end_requested != 0; }
void clear_end_request() noexcept { g_end_requested = 0; }

}  // namespace zeda
