// On win32 the event window raises the device notices on the thread that
// called Start; the worker has no monitor of its own to wait on.
#include "usb/device_monitor.h"

namespace qor::usb {

std::unique_ptr<DeviceMonitor> MakeDeviceMonitor() { return nullptr; }

}  // namespace qor::usb
