#pragma once
// SetupAPI pieces that QorUsb's event window and device links share.
// Include after the Windows headers.
#include <setupapi.h>

#include <string>

namespace qor::usb {

// A device information set that destroys itself.
class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (valid()) SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;

  bool valid() const { return set_ != INVALID_HANDLE_VALUE && set_ != nullptr; }
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

// The device path of an interface (at most 520 characters); empty when it
// cannot be read.
std::u16string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interface_data);

// The string value `name` (at most 520 bytes) of the device's hardware key
// (DIREG_DEV) or driver key (DIREG_DRV); empty when it cannot be read.
std::u16string DeviceKeyString(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD key_type, const wchar_t* name);

}  // namespace qor::usb
