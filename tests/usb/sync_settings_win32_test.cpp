// The synchronisation software's settings QorUsb changes while it runs and
// puts back at its end, in the registry of the Wine prefix. Each case works
// under a scratch key of its own in both roots (the rules take the key's
// path), so that the prefix's own settings and parallel tests are never
// touched; the scratch keys are deleted again.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/windows_support.h"
#include "tests/support/test_support.h"
#include "usb/sync_registry.h"

using qor::usb::ApplySyncSettings;
using qor::usb::RestoreSyncSettings;
using qor::usb::SyncSettingsChanges;

namespace {

// A registry value as a case states it.
struct Value {
  enum Kind { missing, number, text } kind = missing;
  DWORD dword = 0;

  bool operator==(const Value& other) const { return kind == other.kind && (kind != number || dword == other.dword); }
};

const Value kMissing{};
Value Dword(DWORD value) { return {Value::number, value}; }
const Value kText{Value::text, 0};

void PrintTo(const Value& value, std::ostream* out) {
  if (value.kind == Value::missing)
    *out << "missing";
  else if (value.kind == Value::text)
    *out << "text";
  else
    *out << "DWORD " << value.dword;
}

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The scratch key under one root, or none when `exists` is false.
class ScratchKey {
 public:
  ScratchKey(HKEY root, const std::u16string& path, bool exists) : root_(root), path_(Wide(path)) {
    if (exists) {
      EXPECT_EQ(RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
                ERROR_SUCCESS);
    }
  }
  ~ScratchKey() {
    if (key_) RegCloseKey(key_);
    RegDeleteKeyW(root_, path_.c_str());
  }

  void Write(const wchar_t* name, const Value& value) {
    if (value.kind == Value::number)
      RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value.dword), sizeof value.dword);
    else if (value.kind == Value::text)
      RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"), 2 * sizeof(wchar_t));
  }

  // Read through a fresh handle, so that a key created behind our back is
  // seen too.
  Value Read(const wchar_t* name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return kMissing;
    DWORD type = 0;
    BYTE data[64] = {};
    DWORD size = sizeof data;
    LONG read = RegQueryValueExW(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS) return kMissing;
    if (type != REG_DWORD) return kText;
    return Dword(*reinterpret_cast<const DWORD*>(data));
  }

  bool Exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, path_.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

 private:
  HKEY root_;
  std::wstring path_;
  HKEY key_ = nullptr;
};

struct Settings {
  Value guest_only;       // machine root
  Value user_connect;     // user root
  Value machine_connect;  // machine root
};

struct Case {
  const char* what;
  Settings before;
  Settings running;  // after ApplySyncSettings
  Settings after;    // after RestoreSyncSettings
};

TEST(SyncSettings, AppliedAtBeginAndRestoredAtEnd) {
  const Case cases[] = {
      {"guest-only missing: written 1, then 0",
       {kMissing, kMissing, kMissing},
       {Dword(1), kMissing, kMissing},
       {Dword(0), kMissing, kMissing}},
      {"guest-only 1 already: never reset",
       {Dword(1), kMissing, kMissing},
       {Dword(1), kMissing, kMissing},
       {Dword(1), kMissing, kMissing}},
      {"guest-only 0", {Dword(0), kMissing, kMissing}, {Dword(1), kMissing, kMissing}, {Dword(0), kMissing, kMissing}},
      {"guest-only with bit 0 clear",
       {Dword(2), kMissing, kMissing},
       {Dword(1), kMissing, kMissing},
       {Dword(0), kMissing, kMissing}},
      {"guest-only with bit 0 set among others: untouched",
       {Dword(3), kMissing, kMissing},
       {Dword(3), kMissing, kMissing},
       {Dword(3), kMissing, kMissing}},
      {"guest-only not a DWORD",
       {kText, kMissing, kMissing},
       {Dword(1), kMissing, kMissing},
       {Dword(0), kMissing, kMissing}},
      {"connect types only for the user: set and cleared there, never created for the machine",
       {Dword(1), Dword(0x3), kMissing},
       {Dword(1), Dword(0xB), kMissing},
       {Dword(1), Dword(0x3), kMissing}},
      {"connect types only for the machine",
       {Dword(1), kMissing, Dword(0x1)},
       {Dword(1), kMissing, Dword(0x9)},
       {Dword(1), kMissing, Dword(0x1)}},
      {"connect types in both roots",
       {Dword(1), Dword(0x0), Dword(0x1)},
       {Dword(1), Dword(0x8), Dword(0x9)},
       {Dword(1), Dword(0x0), Dword(0x1)}},
      {"connect bit set already: untouched",
       {Dword(1), Dword(0xF), kMissing},
       {Dword(1), Dword(0xF), kMissing},
       {Dword(1), Dword(0xF), kMissing}},
      // The machine's own bit is kept: only the root QorUsb set is cleared.
      {"connect bit set already for the machine, not for the user",
       {Dword(1), Dword(0x1), Dword(0x8)},
       {Dword(1), Dword(0x9), Dword(0x8)},
       {Dword(1), Dword(0x1), Dword(0x8)}},
      {"connect types not a DWORD: untouched",
       {Dword(1), kText, kMissing},
       {Dword(1), kText, kMissing},
       {Dword(1), kText, kMissing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = qor::test::unique_name("SOFTWARE\\QorUsbSyncTest");
    const std::u16string path(name.begin(), name.end());
    ScratchKey machine(HKEY_LOCAL_MACHINE, path, true);
    ScratchKey user(HKEY_CURRENT_USER, path, true);
    machine.Write(L"GuestOnly", c.before.guest_only);
    user.Write(L"ConnectTypesAllowed", c.before.user_connect);
    machine.Write(L"ConnectTypesAllowed", c.before.machine_connect);

    SyncSettingsChanges changes;
    ApplySyncSettings(&changes, path);
    EXPECT_EQ(machine.Read(L"GuestOnly"), c.running.guest_only);
    EXPECT_EQ(user.Read(L"ConnectTypesAllowed"), c.running.user_connect);
    EXPECT_EQ(machine.Read(L"ConnectTypesAllowed"), c.running.machine_connect);
    // Nothing is written under the other root's name.
    EXPECT_EQ(user.Read(L"GuestOnly"), kMissing);

    RestoreSyncSettings(&changes, path);
    EXPECT_EQ(machine.Read(L"GuestOnly"), c.after.guest_only);
    EXPECT_EQ(user.Read(L"ConnectTypesAllowed"), c.after.user_connect);
    EXPECT_EQ(machine.Read(L"ConnectTypesAllowed"), c.after.machine_connect);
    // Every restoring write went through.
    EXPECT_FALSE(changes.guest_only_set || changes.connect_types_set_for_user || changes.connect_types_set_for_machine);
  }
}

TEST(SyncSettings, MissingKeysAreNeverCreated) {
  const std::string name = qor::test::unique_name("SOFTWARE\\QorUsbSyncTest");
  const std::u16string path(name.begin(), name.end());
  ScratchKey machine(HKEY_LOCAL_MACHINE, path, false);
  ScratchKey user(HKEY_CURRENT_USER, path, false);
  SyncSettingsChanges changes;
  ApplySyncSettings(&changes, path);
  EXPECT_FALSE(machine.Exists());
  EXPECT_FALSE(user.Exists());
  RestoreSyncSettings(&changes, path);
  EXPECT_FALSE(machine.Exists());
  EXPECT_FALSE(user.Exists());
}

}  // namespace
