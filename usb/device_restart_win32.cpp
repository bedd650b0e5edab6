// Restarting a device on win32: a device that is present but whose path
// cannot be opened (its driver stack did not finish starting) is asked to
// start anew with a property change, as Device Manager does; it then
// arrives again and is opened on that arrival.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <setupapi.h>

#include "usb/link_channels_win32.h"
#include "usb/setup_devices_win32.h"

namespace qor::usb {

bool RestartDeviceAt(const std::u16string& path) {
  DeviceSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
  if (!set.valid()) return false;
  bool restarted = false;
  SP_DEVICE_INTERFACE_DATA interface_data = {};
  interface_data.cbSize = sizeof interface_data;
  if (SetupDiOpenDeviceInterfaceW(set.get(), reinterpret_cast<const wchar_t*>(path.c_str()), 0, &interface_data)) {
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    SP_PROPCHANGE_PARAMS change = {};
    change.ClassInstallHeader.cbSize = sizeof change.ClassInstallHeader;
    change.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    change.StateChange = DICS_PROPCHANGE;
    change.Scope = DICS_FLAG_CONFIGSPECIFIC;
    change.HwProfile = 0;
    restarted = SetupDiEnumDeviceInfo(set.get(), 0, &device) &&
                SetupDiSetClassInstallParamsW(set.get(), &device, &change.ClassInstallHeader, sizeof change) &&
                SetupDiChangeState(set.get(), &device);
    SetupDiDeleteDeviceInterfaceData(set.get(), &interface_data);
  }
  return restarted;
}

}  // namespace qor::usb
