#include "platform/stop_request.h"

#include "platform/win32/windows_support.h"

#include <atomic>

namespace qor::platform {

namespace {

std::atomic<bool> requested{false};

// Runs on a thread the console starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second request falls through to the default handler, which ends
  // the process.
  return requested.exchange(true) ? FALSE : TRUE;
}

}  // namespace

bool watch_stop_requests() { return SetConsoleCtrlHandler(on_console_event, TRUE) != 0; }

bool stop_requested() { return requested.load(); }

}  // namespace qor::platform
