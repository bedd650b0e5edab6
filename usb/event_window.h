#pragma once
// The event window: a hidden top-level window of class "EventsUSB" that
// belongs to the thread that called Start and turns the system's device and
// shell notifications into device notices for the worker.
//
// It is registered for USB device interface arrivals and removals, and as a
// shell hook window. Its procedure answers every message with 1 and acts on:
//   - device nodes changed: a USB device that waits for a driver of the
//     installer's list gives a DriverNeeded notice with the matched id;
//   - a USB device interface arrived or left: the owning device's setup
//     class gives SyncSerial (its Windows Mobile interface path), ComPort
//     (the interface path) or NetAdapter (its "NetCfgInstanceId"); another
//     class, or a text that cannot be read, gives nothing;
//   - a top-level window created or activated whose process runs an image
//     named "wmdc.exe" (any case): it is sent the minimise system command,
//     once per device arrival.
// Notices are handed over with `post`, on the window's thread. The window's
// messages are handled only while that thread dispatches messages.
//
// Destroying the object removes the window and its registrations; that must
// happen on the thread that made it.
//
// Native has no window messages: MakeEventWindow gives nullptr there, and
// the device monitor (device_monitor.h) raises the device notices instead.
#include <functional>
#include <memory>

#include "usb/device_kind.h"
#include "usb/drivers/driver_system.h"

namespace qor::usb {

class EventWindow {
 public:
  virtual ~EventWindow() = default;
};

using NoticePoster = std::function<void(const DeviceNotice&)>;

// nullptr when the window cannot be made (the manager then runs without
// device and shell notifications) or the platform has none.
std::unique_ptr<EventWindow> MakeEventWindow(NoticePoster post);
// The same, asking `drivers` (not the system's) which device waits for a
// driver when the device tree changes.
std::unique_ptr<EventWindow> MakeEventWindowOver(NoticePoster post, DriverSystem& drivers);

}  // namespace qor::usb
