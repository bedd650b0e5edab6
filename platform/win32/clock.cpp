/*
 * Millisecond tick count and sleep, passed straight to Windows.
 */
#include "platform/clock.h"

#include "platform/win32/windows_support.h"

namespace qor::platform {

std::uint32_t tick_ms() { return GetTickCount(); }

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

}  // namespace qor::platform
