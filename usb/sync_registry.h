#pragma once
// The two settings of the synchronisation software that QorUsb changes while
// it runs, and puts back when it ends (REG_DWORD values under the software's
// key):
//
// - "GuestOnly" (machine root): set to 1 when it is missing, not a DWORD, or
//   its bit 0 is clear, so that the software takes a cradled terminal as a
//   guest and does not start a partnership with it; written 0 at the end only
//   when QorUsb wrote the 1. A value that was 1 already is never touched.
// - "ConnectTypesAllowed" (user root, then machine root): bit 0x8 set where
//   the value exists as a DWORD with that bit clear; cleared at the end where
//   QorUsb set it. The value is never created.
//
// A key that cannot be opened for reading and writing is left alone.
// Win32 only (sync_registry_win32.cpp).
#include <string>

namespace qor::usb {

// The software's key under both roots.
inline const std::u16string kSyncSettingsKey = u"SOFTWARE\\Microsoft\\Windows CE Services";

// What ApplySyncSettings changed, so that RestoreSyncSettings undoes exactly
// that. A flag is cleared again once its restoring write succeeded.
struct SyncSettingsChanges {
  bool guest_only_set = false;
  bool connect_types_set_for_user = false;
  bool connect_types_set_for_machine = false;
};

// `key` is the software's key; tests give a scratch key of their own.
void ApplySyncSettings(SyncSettingsChanges* changes, const std::u16string& key = kSyncSettingsKey);
void RestoreSyncSettings(SyncSettingsChanges* changes, const std::u16string& key = kSyncSettingsKey);

}  // namespace qor::usb
