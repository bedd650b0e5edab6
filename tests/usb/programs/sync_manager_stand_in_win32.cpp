// sync_manager_stand_in: stands in for the synchronisation software's manager
// program. It owns a hidden top-level window of class "DccMan Class" titled
// "DccMan", sets the named event "QorUsbTest.SyncManagerReady" (made by the
// test) once the window exists, and ends when the window is closed. It takes
// no arguments: QorUsb starts the program it closed without a command line.
#include <windows.h>

namespace {

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = WindowProcedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"DccMan Class";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, L"DccMan Class", L"DccMan", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                window_class.hInstance, nullptr);
  if (!window) return 4;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QorUsbTest.SyncManagerReady");
  if (!ready) return 5;
  SetEvent(ready);
  CloseHandle(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
