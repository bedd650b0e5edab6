#pragma once
// What the device links ask of desktop synchronisation: whether it holds a
// device, taking devices from it, and handing them back. The defaults are
// those of absent software, which is what the links see until the manager
// hands them its control (DeviceLinks::UseSync).
namespace qor::usb {

class LinkSync {
 public:
  virtual ~LinkSync() = default;

  // True when the software lists at least one connected device.
  virtual bool IsSyncDeviceConnected() { return false; }
  // Takes the devices from the software; true only when its service had to
  // be stopped and was (the device then needs a moment).
  virtual bool TakeOverFromSync() { return false; }
  // Hands the devices back to the software.
  virtual void GiveBackToSync() {}
  // True from a TakeOverFromSync that took the devices until a
  // GiveBackToSync that handed them back.
  virtual bool SyncStoppedByQorUsb() const { return false; }
};

}  // namespace qor::usb
