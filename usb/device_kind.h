#pragma once
// What a device notice is about, and the notice handed from the thread that
// sees device changes to the worker.
#include <string>

namespace qor::usb {

enum class DeviceKind {
  none = 0,
  driver_needed = 1,  // a USB device waits for a driver; text: its hardware id
  sync_serial = 2,    // Windows Mobile USB device class; text: its interface path
  com_port = 3,       // USB COM port; text: the device interface path
  net_adapter = 4,    // USB network adapter; text: its network configuration id
};

// Texts of a notice keep at most this many characters.
constexpr std::size_t kNoticeTextMax = 259;

struct DeviceNotice {
  bool arrived = false;
  DeviceKind kind = DeviceKind::none;
  std::u16string text;
};

}  // namespace qor::usb
