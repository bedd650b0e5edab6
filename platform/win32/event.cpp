/*
 * Event keeps one Win32 event object in its State; set, reset and wait act on that handle, and
 * wait_handle hands it out for a wait set.
 */
#include "platform/event.h"

#include "platform/win32/windows_support.h"

namespace qor::platform {

struct Event::State {
  HANDLE handle;
};

Event::Event(bool manual_reset, bool initially_set)
    : state_(new State{CreateEventA(nullptr, manual_reset, initially_set, nullptr)}) {}

Event::~Event() { CloseHandle(state_->handle); }

void Event::set() { SetEvent(state_->handle); }

void Event::reset() { ResetEvent(state_->handle); }

bool Event::wait(std::uint32_t timeout_ms) {
  // Only a signalled event gives true; a timeout or a failed wait gives false. wait_forever
  // becomes INFINITE, and other values are milliseconds.
  return WaitForSingleObject(state_->handle, timeout_ms == wait_forever ? INFINITE : timeout_ms) == WAIT_OBJECT_0;
}

std::uintptr_t Event::wait_handle() const {
  // CreateEvent fails with null; a set refuses the invalid value.
  return state_->handle ? reinterpret_cast<std::uintptr_t>(state_->handle) : ~std::uintptr_t(0);
}

}  // namespace qor::platform
