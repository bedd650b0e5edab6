// The event window under Wine: it lives from Start to Stop on the thread
// that called Start, minimises the device centre once per device arrival,
// and raises no notice for what it cannot classify.
//
// Wine does not deliver shell hook messages (its RegisterShellHookWindow
// registers nothing), so the tests send the registered "SHELLHOOK" message to
// the window themselves, as the shell would.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <dbt.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/support/temp_folder.h"
#include "tests/transports/transport_test_support.h"
#include "tests/usb/scripted_driver_system.h"
#include "usb/drivers/installer.h"
#include "usb/event_window.h"
#include "usb/usb_manager.h"

using namespace qor;

namespace {

BOOL CALLBACK TakeEventWindow(HWND window, LPARAM result) {
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  if (std::wstring(name) != L"EventsUSB") return TRUE;
  *reinterpret_cast<HWND*>(result) = window;
  return FALSE;
}

// The "EventsUSB" window of this thread, or null.
HWND EventWindowOfThisThread() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), TakeEventWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/") + 1); }

// The stand-in device centre, a program named wmdc.exe beside this one.
class WmdcStandIn {
 public:
  WmdcStandIn() {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring suffix = std::to_wstring(GetCurrentProcessId());
    std::wstring title = L"Device centre " + suffix;
    std::wstring ready_name = L"qor-wmdc-ready-" + suffix;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ready_name.c_str());
    std::wstring command = L"\"" + Folder(own) + L"wmdc.exe\" \"" + title + L"\" " + ready_name;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_)) {
      CloseHandle(process_.hThread);
      if (WaitForSingleObject(ready, test::generous_ms) == WAIT_OBJECT_0)
        window_ = FindWindowW(L"WmdcStandIn", title.c_str());
    }
    CloseHandle(ready);
  }
  ~WmdcStandIn() {
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (process_.hProcess) {
      WaitForSingleObject(process_.hProcess, test::generous_ms);
      CloseHandle(process_.hProcess);
    }
  }
  HWND window() const { return window_; }
  // The minimise commands it received, counted after everything posted to
  // it so far.
  LRESULT minimised() const {
    DWORD_PTR count = 0;
    SendMessageTimeoutW(window_, WM_APP, 0, 0, SMTO_NORMAL, test::generous_ms, &count);
    return static_cast<LRESULT>(count);
  }

 private:
  PROCESS_INFORMATION process_ = {};
  HWND window_ = nullptr;
};

// A device interface arrival or removal broadcast about interface `name`.
struct InterfaceBroadcast {
  explicit InterfaceBroadcast(const std::wstring& name) : bytes(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) + name.size() * 2) {
    auto* broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
    broadcast->dbcc_size = static_cast<DWORD>(bytes.size());
    broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    name.copy(broadcast->dbcc_name, name.size());
  }
  LPARAM get() { return reinterpret_cast<LPARAM>(bytes.data()); }
  std::vector<char> bytes;
};

TEST(EventWindow, LivesOnTheStartThreadFromStartToStop) {
  ASSERT_EQ(platform::start_sockets(), 0);
  usb::ManagerParts parts;
  parts.install_drivers = [] {};
  usb::UsbManager manager(parts);
  EXPECT_EQ(EventWindowOfThisThread(), nullptr);
  std::int32_t result = -1;
  for (int attempt = 0; attempt < 20 && result != 0; ++attempt)
    result = manager.Start("UDPLAN", test::free_port(platform::SocketKind::stream), 9);
  ASSERT_EQ(result, 0);
  HWND window = EventWindowOfThisThread();
  ASSERT_NE(window, nullptr);
  // Read without a message: the window answers every message with 1.
  wchar_t title[8] = {L'x'};
  EXPECT_EQ(InternalGetWindowText(window, title, 8), 0) << "an empty title";
  EXPECT_EQ(manager.Stop(), 1);
  EXPECT_EQ(EventWindowOfThisThread(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  platform::stop_sockets();
}

TEST(EventWindow, MinimisesTheDeviceCentreOncePerArrival) {
  WmdcStandIn centre;
  ASSERT_NE(centre.window(), nullptr);
  std::vector<usb::DeviceNotice> notices;
  auto event_window = usb::MakeEventWindow([&](const usb::DeviceNotice& notice) { notices.push_back(notice); });
  ASSERT_NE(event_window, nullptr);
  HWND window = EventWindowOfThisThread();
  ASSERT_NE(window, nullptr);
  UINT shell_hook = RegisterWindowMessageW(L"SHELLHOOK");
  InterfaceBroadcast arrival(L"\\\\?\\USB#VID_0000&PID_0000#none#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  LPARAM centre_window = reinterpret_cast<LPARAM>(centre.window());

  // Before any arrival the first sighting counts; later ones wait for the
  // next arrival, whatever the shell says.
  EXPECT_EQ(SendMessageW(window, shell_hook, HSHELL_WINDOWACTIVATED, centre_window), 1);
  EXPECT_EQ(centre.minimised(), 1);
  SendMessageW(window, shell_hook, HSHELL_WINDOWCREATED, centre_window);
  SendMessageW(window, shell_hook, HSHELL_WINDOWACTIVATED, centre_window);
  EXPECT_EQ(centre.minimised(), 1);

  EXPECT_EQ(SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, arrival.get()), 1);
  // Neither another shell event nor a window of another program uses up
  // the arrival.
  SendMessageW(window, shell_hook, 2 /* HSHELL_WINDOWDESTROYED */, centre_window);
  SendMessageW(window, shell_hook, HSHELL_WINDOWACTIVATED, reinterpret_cast<LPARAM>(window));
  EXPECT_EQ(centre.minimised(), 1);
  SendMessageW(window, shell_hook, HSHELL_WINDOWCREATED, centre_window);
  EXPECT_EQ(centre.minimised(), 2);
  SendMessageW(window, shell_hook, HSHELL_WINDOWACTIVATED, centre_window);
  EXPECT_EQ(centre.minimised(), 2);

  // The interface of no known device, a removal of it, a broadcast about
  // no interface, and a changed device tree with no driver waiting: no
  // notice.
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, arrival.get());
  DEV_BROADCAST_HDR volume = {sizeof volume, DBT_DEVTYP_VOLUME, 0};
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_TRUE(notices.empty());

  event_window.reset();
  EXPECT_FALSE(IsWindow(window));
}

// A changed device tree with a device waiting for a driver of the
// installer's lists gives one "driver needed" notice with the matched id;
// once tried, the device gives none again.
TEST(EventWindow, AChangedDeviceTreeNamesTheDeviceThatWaitsForADriver) {
  test::TempFolder folder;
  std::ofstream(folder.path() / "acme.inf", std::ios::binary)
      << "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nAcme=Models,NTx86\r\n"
         "[Models.NTx86]\r\nCradle=Cradle_Install,USB\\VID_0B0B&PID_0001\r\n";
  usb::ScriptedSystem drivers;
  usb::FreeDriverLists();
  usb::InstallDrivers(folder.path().u16string(), drivers);  // no device yet: the lists are filled

  std::vector<usb::DeviceNotice> notices;
  auto event_window =
      usb::MakeEventWindowOver([&](const usb::DeviceNotice& notice) { notices.push_back(notice); }, drivers);
  ASSERT_NE(event_window, nullptr);
  HWND window = EventWindowOfThisThread();
  ASSERT_NE(window, nullptr);
  drivers.devices = {usb::UsbDevice{1, {u"USB\\VID_0B0B&PID_0001&REV_0100", u"USB\\VID_0B0B&PID_0001"}, true, true, 28}};
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].arrived);
  EXPECT_EQ(notices[0].kind, usb::DeviceKind::driver_needed);
  EXPECT_EQ(notices[0].text, u"USB\\VID_0B0B&PID_0001");
  SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_EQ(notices.size(), 1u);
  event_window.reset();
  usb::FreeDriverLists();
}

}  // namespace
