#pragma once
// The two ways a device path is opened on win32, and the device restart:
// the pieces usb/link_io_win32.cpp puts together. Include after the Windows
// headers.
#include <memory>
#include <string>

#include "platform/win32/windows_support.h"
#include "usb/link_io.h"

namespace qor::usb {

// Opens `path` for reading and writing, unshared, existing only, for
// asynchronous I/O; null with `*failure` set when it cannot.
platform::win32::ScopedHandle OpenDevicePath(const std::u16string& path, OpenFailure* failure);

// The channel over a serial line opened by OpenDevicePath (its line state
// could be read); null when the line cannot be set up.
std::unique_ptr<LinkChannel> MakeSerialChannel(platform::win32::ScopedHandle line);

// The channel over the WinUSB binding of `path`, a device without a serial
// driver: null with `*failure` set when WinUSB cannot take it or it lacks a
// bulk IN or OUT pipe.
std::unique_ptr<LinkChannel> OpenWinUsbChannel(const std::u16string& path, OpenFailure* failure);

// Makes the device whose interface path is `path` start anew (a property
// change), so that it arrives again; true when the system took the request.
bool RestartDeviceAt(const std::u16string& path);

}  // namespace qor::usb
