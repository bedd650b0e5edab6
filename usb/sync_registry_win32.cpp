// The synchronisation software's settings in the registry.
#include "platform/win32/windows_support.h"
#include "usb/sync_registry.h"

namespace qor::usb {

namespace {

constexpr DWORD kSerialConnectBit = 0x8;

// A registry key opened for reading and writing values; empty when it does
// not exist or cannot be opened so (the key is never created).
class SettingsKey {
 public:
  SettingsKey(HKEY root, const std::u16string& path) {
    if (RegOpenKeyExW(root, reinterpret_cast<const wchar_t*>(path.c_str()), 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~SettingsKey() {
    if (key_) RegCloseKey(key_);
  }
  SettingsKey(const SettingsKey&) = delete;
  SettingsKey& operator=(const SettingsKey&) = delete;

  explicit operator bool() const { return key_ != nullptr; }

  // False when the value is missing or not a DWORD.
  bool ReadDword(const wchar_t* name, DWORD* value) const {
    DWORD type = 0;
    DWORD size = sizeof *value;
    return RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof *value;
  }

  bool WriteDword(const wchar_t* name, DWORD value) const {
    return RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY key_ = nullptr;
};

const wchar_t kGuestOnly[] = L"GuestOnly";
const wchar_t kConnectTypes[] = L"ConnectTypesAllowed";

// Sets the serial connect bit where the value exists with the bit clear;
// true when this wrote it.
bool SetConnectBit(HKEY root, const std::u16string& path) {
  SettingsKey key(root, path);
  DWORD value = 0;
  if (!key || !key.ReadDword(kConnectTypes, &value) || (value & kSerialConnectBit) != 0) return false;
  return key.WriteDword(kConnectTypes, value | kSerialConnectBit);
}

// Clears the serial connect bit where the value exists; true when the value
// now has the bit clear.
bool ClearConnectBit(HKEY root, const std::u16string& path) {
  SettingsKey key(root, path);
  DWORD value = 0;
  if (!key || !key.ReadDword(kConnectTypes, &value)) return false;
  if ((value & kSerialConnectBit) == 0) return true;
  return key.WriteDword(kConnectTypes, value & ~kSerialConnectBit);
}

}  // namespace

void ApplySyncSettings(SyncSettingsChanges* changes, const std::u16string& path) {
  {
    SettingsKey key(HKEY_LOCAL_MACHINE, path);
    DWORD guest_only = 0;
    if (key && (!key.ReadDword(kGuestOnly, &guest_only) || (guest_only & 1) != 1) && key.WriteDword(kGuestOnly, 1))
      changes->guest_only_set = true;
  }
  if (SetConnectBit(HKEY_CURRENT_USER, path)) changes->connect_types_set_for_user = true;
  if (SetConnectBit(HKEY_LOCAL_MACHINE, path)) changes->connect_types_set_for_machine = true;
}

void RestoreSyncSettings(SyncSettingsChanges* changes, const std::u16string& path) {
  if (changes->guest_only_set) {
    SettingsKey key(HKEY_LOCAL_MACHINE, path);
    if (key && key.WriteDword(kGuestOnly, 0)) changes->guest_only_set = false;
  }
  if (changes->connect_types_set_for_user && ClearConnectBit(HKEY_CURRENT_USER, path))
    changes->connect_types_set_for_user = false;
  if (changes->connect_types_set_for_machine && ClearConnectBit(HKEY_LOCAL_MACHINE, path))
    changes->connect_types_set_for_machine = false;
}

}  // namespace qor::usb
