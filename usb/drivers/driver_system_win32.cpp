// The device-and-driver interface on Windows: SetupAPI for the driver store
// and the present devices, the configuration manager for their status, the
// driver update of newdev, and a restart through the shutdown privilege.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <cfgmgr32.h>
#include <newdev.h>
#include <setupapi.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "usb/drivers/driver_system.h"

namespace qor::usb {

namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
std::u16string FromWide(const wchar_t* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

// FOLDERID_ProgramFilesCommon {F7F1ED05-9F6D-47A2-AAAE-29D317C6F066}
const GUID kProgramFilesCommon = {0xF7F1ED05, 0x9F6D, 0x47A2, {0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66}};

using GetKnownFolderPath = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);

std::u16string CommonProgramFiles() {
  // The known-folder call exists from Vista on; look it up so that the
  // module still loads where it does not.
  HMODULE shell = GetModuleHandleW(L"Shell32.dll");
  if (!shell) shell = LoadLibraryW(L"Shell32.dll");
  auto known = shell ? reinterpret_cast<GetKnownFolderPath>(GetProcAddress(shell, "SHGetKnownFolderPath")) : nullptr;
  if (known) {
    PWSTR path = nullptr;
    std::u16string folder;
    if (SUCCEEDED(known(kProgramFilesCommon, 0, nullptr, &path)) && path) folder = FromWide(path);
    CoTaskMemFree(path);
    if (!folder.empty()) return folder;
  }
  wchar_t path[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, path))) return FromWide(path);
  return u"";
}

std::vector<std::u16string> HardwareIds(HDEVINFO devices, SP_DEVINFO_DATA* device) {
  std::vector<std::u16string> ids;
  DWORD type = 0, size = 0;
  SetupDiGetDeviceRegistryPropertyW(devices, device, SPDRP_HARDWAREID, &type, nullptr, 0, &size);
  if (size == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return ids;
  // The whole list, whatever its length, with room for the closing NULs.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
  if (!SetupDiGetDeviceRegistryPropertyW(devices, device, SPDRP_HARDWAREID, &type,
                                         reinterpret_cast<BYTE*>(buffer.data()), size, nullptr) ||
      type != REG_MULTI_SZ)
    return ids;
  for (const wchar_t* id = buffer.data(); *id; id += wcslen(id) + 1) ids.push_back(FromWide(id));
  return ids;
}

// Enables or disables one privilege of the process token; true when the
// change was made in full.
bool SetPrivilege(HANDLE token, const LUID& privilege, bool enable) {
  TOKEN_PRIVILEGES change = {};
  change.PrivilegeCount = 1;
  change.Privileges[0].Luid = privilege;
  change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!AdjustTokenPrivileges(token, FALSE, &change, 0, nullptr, nullptr)) return false;
  // Succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege.
  return GetLastError() == ERROR_SUCCESS;
}

class SetupApiDriverSystem : public DriverSystem {
 public:
  std::u16string DefaultDriverFolder() override {
    std::u16string folder = CommonProgramFiles();
    if (folder.empty()) return folder;
    if (folder.back() != u'\\') folder += u'\\';
    return folder + u"QOR Shared\\Drivers\\";
  }

  void PlaceInStore(const std::u16string& infPath) override {
    SetupCopyOEMInfW(Wide(infPath), nullptr, SPOST_NONE, SP_COPY_NOOVERWRITE, nullptr, 0, nullptr, nullptr);
  }

  std::vector<UsbDevice> PresentUsbDevices() override {
    std::vector<UsbDevice> present;
    HDEVINFO devices = SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return present;
    SP_DEVINFO_DATA device = {};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
      UsbDevice entry;
      entry.instance = device.DevInst;
      entry.hardwareIds = HardwareIds(devices, &device);
      ULONG status = 0, problem = 0;
      entry.statusKnown = CM_Get_DevNode_Status(&status, &problem, device.DevInst, 0) == CR_SUCCESS;
      entry.hasProblem = entry.statusKnown && (status & DN_HAS_PROBLEM) != 0;
      entry.problem = problem;
      present.push_back(entry);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return present;
  }

  DriverUpdate UpdateDriver(const std::u16string& hardwareId, const std::u16string& infPath,
                            bool interactive) override {
    DriverUpdate update;
    BOOL restart = FALSE;
    update.succeeded = UpdateDriverForPlugAndPlayDevicesW(nullptr, Wide(hardwareId), Wide(infPath),
                                                          interactive ? 0 : INSTALLFLAG_NONINTERACTIVE, &restart) != 0;
    update.error = update.succeeded ? 0 : GetLastError();
    update.restartNeeded = update.succeeded && restart;
    return update;
  }

  bool RequestRestart(const std::u16string& message, std::uint32_t seconds) override {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    platform::win32::ScopedHandle owned(token);
    LUID shutdown = {};
    if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &shutdown) || !SetPrivilege(token, shutdown, true))
      return false;
    std::u16string text = message;
    bool requested = InitiateSystemShutdownW(nullptr, const_cast<LPWSTR>(Wide(text)), seconds, FALSE, TRUE) != 0;
    // The privilege is given back whether or not the request went through.
    SetPrivilege(token, shutdown, false);
    return requested;
  }
};

}  // namespace

DriverSystem& PlatformDriverSystem() {
  static SetupApiDriverSystem system;
  return system;
}

}  // namespace qor::usb
