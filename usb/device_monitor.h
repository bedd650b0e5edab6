#pragma once
// The native source of device notices: the system's device manager (udev)
// announces USB devices as they come and go, and the worker, which waits on
// the monitor's descriptor, turns each announcement into the notice that the
// win32 event window would raise for it.
//
// A native system tells these kinds apart:
//   - a network interface of a USB device: NetAdapter, with the interface's
//     name (its id as the device network adapter knows it, "usb0");
//   - a terminal line (tty) of a USB device: ComPort, with its device node
//     ("/dev/ttyACM0");
//   - any other USB device or interface that appeared: the device tree
//     changed, and a device that waits for a driver of the installer's list
//     gives DriverNeeded with the matched id;
//   - else a USB interface reached through its bulk pipes (usb/bulk_devices.h)
//     that appeared or left: SyncSerial for the Windows Mobile class, ComPort
//     for a model of the profile table, with its path ("usb:1-2:1.0").
// No signal about windows comes from here: native has no shell.
//
// A device counts as a USB one when its device path runs through a USB
// interface (a folder named bus-port[.port...]:config.interface, the
// kernel's fixed naming); the path comes with every announcement, also with
// a removal whose sysfs folder has already gone.
//
// The monitor listens to udev's announcements ("udev" group, after udev's
// rules ran; umockdev plays devices in exactly that form), filtered to the
// subsystems "usb", "net" and "tty".
#include <memory>
#include <string>

#include "platform/wait_set.h"
#include "usb/device_kind.h"

namespace qor::usb {

class DeviceMonitor {
 public:
  virtual ~DeviceMonitor() = default;
  // Readable while announcements wait.
  virtual platform::WaitHandle Handle() const = 0;
  // Reads one waiting announcement: true with the notice it gives, false
  // when it gives none (or nothing waited).
  virtual bool ReadNotice(DeviceNotice* notice) = 0;
};

// The platform's monitor, or nullptr where there is none: on win32 the event
// window raises the notices, and natively the monitor may fail to open.
std::unique_ptr<DeviceMonitor> MakeDeviceMonitor();

// Native: true when the sysfs device path `devpath` ("/devices/.../1-2:1.0/net/usb0")
// runs through a USB interface.
bool PathRunsThroughUsbInterface(const std::string& devpath);

}  // namespace qor::usb
