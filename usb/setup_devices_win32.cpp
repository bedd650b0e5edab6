// SetupAPI pieces that QorUsb's event window and device links share.
#include "platform/win32/windows_support.h"
// After windows.h.
#include "usb/setup_devices_win32.h"

namespace qor::usb {

namespace {

constexpr DWORD kDevicePathChars = 520;
constexpr DWORD kKeyStringBytes = 520;

std::u16string Wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

}  // namespace

std::u16string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interface_data) {
  union {
    SP_DEVICE_INTERFACE_DETAIL_DATA_W detail;
    // Room after the size field for kDevicePathChars characters and a terminator; the zero fill
    // keeps the path terminated.
    BYTE bytes[sizeof(DWORD) + (kDevicePathChars + 1) * sizeof(wchar_t)];
  } detail = {};
  // cbSize takes the fixed structure's size, not the buffer's.
  detail.detail.cbSize = sizeof detail.detail;
  // The last character is kept out of the size passed, so the zero fill still ends the path.
  if (!SetupDiGetDeviceInterfaceDetailW(set, interface_data, &detail.detail, sizeof detail - sizeof(wchar_t), nullptr,
                                        nullptr))
    return {};
  return Wide(detail.detail.DevicePath);
}

std::u16string DeviceKeyString(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD key_type, const wchar_t* name) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, key_type, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return {};
  // One zeroed character beyond the kKeyStringBytes the query may fill keeps a full-size value
  // terminated.
  wchar_t value[kKeyStringBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0, size = kKeyStringBytes;
  LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  // Only REG_SZ values count; expandable or multi strings give empty.
  if (result != ERROR_SUCCESS || type != REG_SZ) return {};
  return Wide(value);
}

}  // namespace qor::usb
