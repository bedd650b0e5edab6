// The one place that includes the Windows headers, for the win32 half of the
// OS layer only (logic code includes platform/<concept>.h, never this), and
// handles that close themselves.
#pragma once

#ifndef _WIN32
#error "windows_support.h is for the win32 target only"
#endif

// The parts of <windows.h> the layer does not use stay out (among them the
// old <winsock.h>, which cannot live beside <winsock2.h>), and so do the
// min and max macros, which would break std::min and std::max.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// <winsock2.h> must come before <windows.h>.
#include <winsock2.h>
// After winsock2.h.
#include <windows.h>

// The Windows version whose declarations are visible is the toolchain's
// (the C++ library headers fix it before this header can choose one). The
// layer needs those of Windows XP at least: GetModuleHandleEx, PM_QS_*.
static_assert(_WIN32_WINNT >= 0x0501, "the OS layer needs the Windows XP declarations");

namespace qor::platform::win32 {

// Owns a handle closed by CloseHandle. Both null and INVALID_HANDLE_VALUE
// mean "no handle", since the creating calls answer failure with one or the
// other (CreateEvent null, CreateFile and CreateNamedPipe
// INVALID_HANDLE_VALUE).
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { reset(); }

  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return valid(handle_); }

  // Gives the handle up without closing it.
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }

  // Closes the handle held, if any, and takes `handle`.
  void reset(HANDLE handle = nullptr) {
    if (valid(handle_)) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

  HANDLE handle_ = nullptr;
};

}  // namespace qor::platform::win32
