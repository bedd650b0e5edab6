#include "platform/stop_request.h"

#include <signal.h>

#include <atomic>

namespace qor::platform {

namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_stop_signal(int signal_number) {
  if (requested.exchange(true)) {
    // The second request: the default action, which ends the program.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
  }
}

}  // namespace

bool watch_stop_requests() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by the signal are restarted: the program's loop
  // looks at the flag within its own waits.
  action.sa_flags = SA_RESTART;
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool stop_requested() { return requested.load(); }

}  // namespace qor::platform
