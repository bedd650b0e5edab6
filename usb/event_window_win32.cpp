// The event window on win32 (see event_window.h).
#include "platform/win32/windows_support.h"
// After windows.h.
#include <dbt.h>
#include <psapi.h>
#include <setupapi.h>

#include <cwchar>
#include <string>

#include "platform/version.h"
#include "usb/device_classes_win32.h"
#include "usb/drivers/installer.h"
#include "usb/event_window.h"
#include "usb/setup_devices_win32.h"

namespace qor::usb {

namespace {

const wchar_t kClassName[] = L"EventsUSB";

struct ClassKind {
  const wchar_t* guid;
  DeviceKind kind;
};
const ClassKind kClassKinds[] = {
    {L"{25DBCE51-6C8F-4A72-8A6D-B54C2B4FC835}", DeviceKind::sync_serial},
    {L"{4D36E978-E325-11CE-BFC1-08002BE10318}", DeviceKind::com_port},     // Ports
    {L"{4D36E972-E325-11CE-BFC1-08002BE10318}", DeviceKind::net_adapter},  // Net
};

std::u16string Wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

DeviceKind KindOfSetupClass(const wchar_t* guid_text) {
  for (const ClassKind& entry : kClassKinds)
    if (_wcsicmp(guid_text, entry.guid) == 0) return entry.kind;
  return DeviceKind::none;
}

// The text a notice about device interface `name` carries, by the setup
// class of the device that owns the interface; none when the class is
// another or the text cannot be read.
DeviceKind ClassifyInterface(const wchar_t* name, std::u16string* text) {
  DeviceSet set(SetupDiCreateDeviceInfoList(nullptr, nullptr));
  if (!set.valid()) return DeviceKind::none;
  DeviceKind kind = DeviceKind::none;
  SP_DEVICE_INTERFACE_DATA interface_data = {};
  interface_data.cbSize = sizeof interface_data;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof device;
  wchar_t class_text[40] = {};
  if (SetupDiOpenDeviceInterfaceW(set.get(), name, 0, &interface_data)) {
    if (SetupDiEnumDeviceInfo(set.get(), 0, &device) &&
        SetupDiGetDeviceRegistryPropertyW(set.get(), &device, SPDRP_CLASSGUID, nullptr,
                                          reinterpret_cast<BYTE*>(class_text), sizeof class_text - sizeof(wchar_t),
                                          nullptr))
      kind = KindOfSetupClass(class_text);
    switch (kind) {
      case DeviceKind::net_adapter:
        *text = DeviceKeyString(set.get(), &device, DIREG_DRV, L"NetCfgInstanceId");
        break;
      case DeviceKind::sync_serial: {
        SP_DEVICE_INTERFACE_DATA alias = {};
        alias.cbSize = sizeof alias;
        if (SetupDiGetDeviceInterfaceAlias(set.get(), &interface_data, &kSyncSerialClass, &alias))
          *text = InterfacePath(set.get(), &alias);
        break;
      }
      case DeviceKind::com_port:
        *text = Wide(name);
        break;
      default:
        break;
    }
    SetupDiDeleteDeviceInterfaceData(set.get(), &interface_data);
  }
  return text->empty() ? DeviceKind::none : kind;
}

// True when the process that owns `window` runs an image named "wmdc.exe".
bool RunsWmdc(HWND window) {
  DWORD process_id = 0;
  if (!GetWindowThreadProcessId(window, &process_id) || process_id == 0) return false;
  // The limited right exists from the next generation on.
  DWORD access =
      platform::is_windows_major5() ? PROCESS_QUERY_INFORMATION : 0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */;
  platform::win32::ScopedHandle process(OpenProcess(access, FALSE, process_id));
  if (!process) return false;
  wchar_t image[MAX_PATH + 1] = {};
  if (!GetProcessImageFileNameW(process.get(), image, MAX_PATH)) return false;
  const wchar_t* name = std::wcsrchr(image, L'\\');
  return _wcsicmp(name ? name + 1 : image, L"wmdc.exe") == 0;
}

class Win32EventWindow : public EventWindow {
 public:
  Win32EventWindow(NoticePoster post, DriverSystem& drivers) : post_(std::move(post)), drivers_(drivers) {}
  ~Win32EventWindow() override;
  Win32EventWindow(const Win32EventWindow&) = delete;
  Win32EventWindow& operator=(const Win32EventWindow&) = delete;

  bool Create();

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void OnShellHook(WPARAM event, HWND target);
  void OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* broadcast);

  NoticePoster post_;
  DriverSystem& drivers_;
  HINSTANCE instance_ = nullptr;
  bool class_registered_ = false;
  HWND window_ = nullptr;
  HDEVNOTIFY device_notification_ = nullptr;
  bool shell_hook_registered_ = false;
  // The registered "SHELLHOOK" id; matches nothing while the window goes.
  UINT shell_hook_message_ = static_cast<UINT>(-1);
  // True once the device centre's window was minimised during the current
  // device connection.
  bool wmdc_minimised_ = false;
};

bool Win32EventWindow::Create() {
  // The module this code lives in (QorUsb, or a test program that links the
  // manager), so that each has a class of its own.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&Win32EventWindow::Procedure), &instance_);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = &Win32EventWindow::Procedure;
  window_class.hInstance = instance_;
  window_class.lpszClassName = kClassName;
  class_registered_ = RegisterClassW(&window_class) != 0;
  window_ = CreateWindowExW(0, kClassName, L"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, instance_, this);
  if (!window_) return false;

  DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = kUsbDeviceInterface;
  device_notification_ = RegisterDeviceNotificationW(window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  shell_hook_message_ = RegisterWindowMessageW(L"SHELLHOOK");
  if (shell_hook_message_ == 0) shell_hook_message_ = static_cast<UINT>(-1);
  shell_hook_registered_ = RegisterShellHookWindow(window_) != FALSE;
  return true;
}

Win32EventWindow::~Win32EventWindow() {
  if (shell_hook_registered_) DeregisterShellHookWindow(window_);
  shell_hook_message_ = static_cast<UINT>(-1);
  if (device_notification_) UnregisterDeviceNotification(device_notification_);
  if (window_) {
    // Messages still dispatched while it goes find no object behind it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    if (GetWindowThreadProcessId(window_, nullptr) != GetCurrentThreadId()) {
      // Only its own thread can destroy it, and this library's code may be
      // gone before that thread looks at its messages: the system's
      // procedure serves the window from now on, and its WM_CLOSE destroys
      // it there. The class stays registered while the window lives.
      SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcW));
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return;
    }
    DestroyWindow(window_);
  }
  if (class_registered_) UnregisterClassW(kClassName, instance_);
}

LRESULT CALLBACK Win32EventWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return 1;
  }
  auto* self = reinterpret_cast<Win32EventWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return 1;
  if (message == self->shell_hook_message_)
    self->OnShellHook(wparam, reinterpret_cast<HWND>(lparam));
  else if (message == WM_DEVICECHANGE)
    self->OnDeviceChange(wparam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam));
  return 1;
}

void Win32EventWindow::OnShellHook(WPARAM event, HWND target) {
  // A window activated over a full-screen one comes with the high bit
  // set (HSHELL_RUDEAPPACTIVATED); it is an activation all the same.
  WPARAM kind = event & ~static_cast<WPARAM>(HSHELL_HIGHBIT);
  if (wmdc_minimised_ || (kind != HSHELL_WINDOWCREATED && kind != HSHELL_WINDOWACTIVATED)) return;
  if (RunsWmdc(target) && PostMessageW(target, WM_SYSCOMMAND, SC_MINIMIZE, 0)) wmdc_minimised_ = true;
}

void Win32EventWindow::OnDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* broadcast) {
  if (event == DBT_DEVNODES_CHANGED) {
    std::u16string hardware_id;
    if (FindDeviceNeedingDriver(&hardware_id, drivers_)) post_({true, DeviceKind::driver_needed, hardware_id});
    return;
  }
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
  bool arrived = event == DBT_DEVICEARRIVAL;
  if (arrived) wmdc_minimised_ = false;
  if (!broadcast || broadcast->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return;
  auto* interface_broadcast = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
  std::u16string text;
  DeviceKind kind = ClassifyInterface(interface_broadcast->dbcc_name, &text);
  if (kind != DeviceKind::none) post_({arrived, kind, text});
}

}  // namespace

std::unique_ptr<EventWindow> MakeEventWindow(NoticePoster post) {
  return MakeEventWindowOver(std::move(post), PlatformDriverSystem());
}

std::unique_ptr<EventWindow> MakeEventWindowOver(NoticePoster post, DriverSystem& drivers) {
  auto window = std::make_unique<Win32EventWindow>(std::move(post), drivers);
  if (!window->Create()) return nullptr;
  return window;
}

}  // namespace qor::usb
