// Closing and starting the synchronisation software's manager program,
// against a stand-in program that owns the software's "DccMan" window. All
// steps share one test: there is one such window per desktop, so two tests
// running at once would close each other's stand-in.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "platform/win32/windows_support.h"
#include "tests/support/test_support.h"
#include "usb/sync_control.h"
#include "usb/sync_manager_program_win32.h"

using qor::usb::SyncManagerProgram;

namespace {

const wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr DWORD kWaitMs = 10000;

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The stand-in's App Paths entry, removed again at the end.
class AppPathsEntry {
 public:
  AppPathsEntry(const std::wstring& name, const std::wstring& path) : key_path_(kAppPaths + name) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // Quoted, as installers often write it.
    std::wstring value = L"\"" + path + L"\"";
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~AppPathsEntry() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_path_.c_str()); }

 private:
  std::wstring key_path_;
};

class StandIn {
 public:
  StandIn() : ready_(CreateEventW(nullptr, TRUE, FALSE, L"QorUsbTest.SyncManagerReady")) {}

  std::wstring Path() const { return Wide(qor::test::helper_program("sync_manager_stand_in")); }

  // Started by the test itself.
  bool Start() {
    std::wstring command = L"\"" + Path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
      return false;
    CloseHandle(started.hThread);
    process_.reset(started.hProcess);
    return WaitReady();
  }

  // True when a stand-in, started by anyone, has shown its window since the
  // last call.
  bool WaitReady() {
    bool ready = WaitForSingleObject(ready_.get(), kWaitMs) == WAIT_OBJECT_0;
    ResetEvent(ready_.get());
    return ready;
  }

  // The stand-in this test started has ended.
  bool Ended() const { return process_ && WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }

  static bool WindowShown() { return FindWindowW(L"DccMan Class", L"DccMan") != nullptr; }

  // Closes whatever stand-in still runs.
  ~StandIn() {
    if (HWND window = FindWindowW(L"DccMan Class", L"DccMan")) {
      DWORD id = 0;
      GetWindowThreadProcessId(window, &id);
      qor::platform::win32::ScopedHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
      PostMessageW(window, WM_CLOSE, 0, 0);
      if (process) WaitForSingleObject(process.get(), kWaitMs);
    }
  }

 private:
  qor::platform::win32::ScopedHandle ready_;
  qor::platform::win32::ScopedHandle process_;
};

TEST(SyncManager, ClosesTheProgramAndStartsItAgainThroughItsAppPathsEntry) {
  SyncManagerProgram program;
  EXPECT_EQ(program.name(), L"WCESMgr.exe");
  // No window: nothing to close, and the default program is not there.
  EXPECT_FALSE(program.Close());
  EXPECT_EQ(program.name(), L"WCESMgr.exe");
  EXPECT_FALSE(program.Launch());

  // Without the program the control would stop the software's service,
  // which does not exist here: nothing was taken over.
  auto control = qor::usb::MakeSyncControl();
  EXPECT_FALSE(control->TakeOverFromSync());
  EXPECT_FALSE(control->SyncStoppedByQorUsb());

  StandIn stand_in;
  ASSERT_TRUE(stand_in.Start());
  EXPECT_TRUE(program.Close());
  EXPECT_TRUE(stand_in.Ended());
  EXPECT_FALSE(StandIn::WindowShown());
  EXPECT_EQ(Lower(program.name()), L"sync_manager_stand_in.exe");

  // Started again by its image name, found through App Paths.
  AppPathsEntry entry(program.name(), stand_in.Path());
  ASSERT_TRUE(program.Launch());
  EXPECT_TRUE(stand_in.WaitReady());

  // The control takes the devices over by closing the program, and gives
  // them back by starting it again.
  EXPECT_FALSE(control->TakeOverFromSync());
  EXPECT_TRUE(control->SyncStoppedByQorUsb());
  EXPECT_FALSE(StandIn::WindowShown());
  control->GiveBackToSync();
  EXPECT_FALSE(control->SyncStoppedByQorUsb());
  EXPECT_TRUE(stand_in.WaitReady());
}

}  // namespace
