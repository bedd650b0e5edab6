// The device links' devices on win32.
//
// Devices come from SetupAPI: a SyncSerial device is a present interface of
// the Windows Mobile class, its path the interface path; a ComPort is a
// present device of the Ports setup class enumerated by "USB", its path the
// port's "SymbolicName" (stored as "\??\...", the object manager's form of
// the interface path "\\?\..."). A path is described by opening it as a
// device interface, which finds its device whatever interface of it the path
// names (the event window hands over the USB device interface of a COM
// port); the device must be present and of the kind's setup class.
//
// A path opens as a serial line where the driver offers one (its line state
// can be read), and through WinUSB where it does not.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <setupapi.h>

#include <cwchar>
#include <vector>

#include "platform/clock.h"
#include "platform/version.h"
#include "usb/device_classes_win32.h"
#include "usb/link_channels_win32.h"
#include "usb/link_io.h"
#include "usb/setup_devices_win32.h"

namespace qor::usb {

namespace {

// The sizes the system's values are read with.
constexpr DWORD kHardwareIdBytes = 2048;
constexpr DWORD kDescriptionChars = 260;

const wchar_t* AsWide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
std::u16string Wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The port's "SymbolicName" from its hardware key, in the device path form.
std::u16string SymbolicName(HDEVINFO set, SP_DEVINFO_DATA* device) {
  std::u16string value = DeviceKeyString(set, device, DIREG_DEV, L"SymbolicName");
  // "\??\USB#..." names the interface "\\?\USB#...".
  if (value.size() > 1 && value[1] == u'?') value[1] = u'\\';
  return value;
}

std::vector<std::u16string> SyncSerialPaths() {
  std::vector<std::u16string> paths;
  DeviceSet set(SetupDiGetClassDevsW(&kSyncSerialClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!set.valid()) return paths;
  SP_DEVICE_INTERFACE_DATA interface_data = {};
  interface_data.cbSize = sizeof interface_data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set.get(), nullptr, &kSyncSerialClass, i, &interface_data); ++i) {
    std::u16string path = InterfacePath(set.get(), &interface_data);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

std::vector<std::u16string> UsbComPortPaths() {
  std::vector<std::u16string> paths;
  DeviceSet set(SetupDiGetClassDevsW(&kPortsSetupClass, L"USB", nullptr, DIGCF_PRESENT));
  if (!set.valid()) return paths;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set.get(), i, &device); ++i) {
    std::u16string path = SymbolicName(set.get(), &device);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

bool DeviceStringProperty(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, std::u16string* text) {
  wchar_t value[kDescriptionChars + 1] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, reinterpret_cast<BYTE*>(value),
                                         kDescriptionChars * sizeof(wchar_t), nullptr) ||
      type != REG_SZ)
    return false;
  *text = Wide(value);
  return true;
}

// SetupDiGetDevicePropertyW exists from Windows Vista on: it is looked up by
// name once, so that the library still loads on older systems.
struct PropertyKey {
  GUID category;
  ULONG id;
};
using GetDevicePropertyFunction = BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const PropertyKey*, ULONG*, PBYTE, DWORD,
                                                PDWORD, DWORD);
// DEVPKEY_Device_BusReportedDeviceDesc: the product string the device
// itself reports.
constexpr PropertyKey kBusReportedDescription = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};
constexpr ULONG kPropertyTypeString = 0x12;  // DEVPROP_TYPE_STRING

GetDevicePropertyFunction GetDeviceProperty() {
  static const GetDevicePropertyFunction function = [] {
    HMODULE setupapi = GetModuleHandleW(L"setupapi.dll");
    if (!setupapi) setupapi = LoadLibraryW(L"setupapi.dll");
    return setupapi ? reinterpret_cast<GetDevicePropertyFunction>(
                          reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupDiGetDevicePropertyW")))
                    : nullptr;
  }();
  return function;
}

// The description the bus reported for the device; empty when it cannot be
// read. The Windows 2000/XP generation keeps it as the location information.
std::u16string BusDescription(HDEVINFO set, SP_DEVINFO_DATA* device) {
  std::u16string text;
  if (platform::is_windows_major5()) {
    DeviceStringProperty(set, device, SPDRP_LOCATION_INFORMATION, &text);
    return text;
  }
  GetDevicePropertyFunction get_property = GetDeviceProperty();
  if (!get_property) return text;
  wchar_t value[kDescriptionChars + 1] = {};
  ULONG type = 0;
  if (get_property(set, device, &kBusReportedDescription, &type, reinterpret_cast<BYTE*>(value),
                   kDescriptionChars * sizeof(wchar_t), nullptr, 0) &&
      type == kPropertyTypeString)
    text = Wide(value);
  return text;
}

std::vector<std::u16string> HardwareIds(HDEVINFO set, SP_DEVINFO_DATA* device) {
  std::vector<std::u16string> ids;
  wchar_t list[kHardwareIdBytes / sizeof(wchar_t) + 2] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, &type, reinterpret_cast<BYTE*>(list),
                                         kHardwareIdBytes, nullptr) ||
      type != REG_MULTI_SZ)
    return ids;
  for (const wchar_t* id = list; *id; id += std::wcslen(id) + 1) ids.push_back(Wide(id));
  return ids;
}

class Win32LinkIo : public LinkIo {
 public:
  std::vector<PresentDevice> PresentDevices() override {
    std::vector<PresentDevice> devices;
    for (const std::u16string& path : SyncSerialPaths()) devices.push_back({path, DeviceKind::sync_serial});
    for (const std::u16string& path : UsbComPortPaths()) devices.push_back({path, DeviceKind::com_port});
    return devices;
  }

  bool DescribeDevice(const std::u16string& path, DeviceKind kind, DeviceDescription* description) override {
    if (kind != DeviceKind::sync_serial && kind != DeviceKind::com_port) return false;
    DeviceSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (!set.valid()) return false;
    SP_DEVICE_INTERFACE_DATA interface_data = {};
    interface_data.cbSize = sizeof interface_data;
    if (!SetupDiOpenDeviceInterfaceW(set.get(), AsWide(path), 0, &interface_data)) return false;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    bool described =
        (interface_data.Flags & SPINT_ACTIVE) && SetupDiEnumDeviceInfo(set.get(), 0, &device) &&
        IsEqualGUID(device.ClassGuid, kind == DeviceKind::sync_serial ? kSyncSerialClass : kPortsSetupClass);
    if (described) {
      description->hardwareIds = HardwareIds(set.get(), &device);
      description->busDescription = BusDescription(set.get(), &device);
    }
    SetupDiDeleteDeviceInterfaceData(set.get(), &interface_data);
    return described;
  }

  std::unique_ptr<LinkChannel> Open(const std::u16string& path, OpenFailure* failure) override {
    platform::win32::ScopedHandle handle = OpenDevicePath(path, failure);
    if (!handle) return nullptr;
    DWORD errors = 0;
    COMSTAT status = {};
    if (ClearCommError(handle.get(), &errors, &status)) {
      std::unique_ptr<LinkChannel> channel = MakeSerialChannel(std::move(handle));
      *failure = channel ? OpenFailure::none : OpenFailure::other;
      return channel;
    }
    if (GetLastError() != ERROR_INVALID_FUNCTION) {
      *failure = OpenFailure::other;
      return nullptr;
    }
    // No serial driver: WinUSB opens the path itself, unshared as well.
    handle.reset();
    return OpenWinUsbChannel(path, failure);
  }

  bool RestartDevice(const std::u16string& path) override { return RestartDeviceAt(path); }

  void Pause(std::uint32_t ms) override { platform::sleep_ms(ms); }
};

}  // namespace

platform::win32::ScopedHandle OpenDevicePath(const std::u16string& path, OpenFailure* failure) {
  platform::win32::ScopedHandle handle(CreateFileW(AsWide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
  if (handle) {
    *failure = OpenFailure::none;
    return handle;
  }
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      *failure = OpenFailure::not_found;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      *failure = OpenFailure::access_denied;
      break;
    default:
      *failure = OpenFailure::other;
      break;
  }
  return handle;
}

std::unique_ptr<LinkIo> MakeLinkIo() { return std::make_unique<Win32LinkIo>(); }

}  // namespace qor::usb
