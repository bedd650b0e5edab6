// A stand-in for the device centre, built as "wmdc.exe": it shows one
// top-level window titled by its first argument, sets the named event of
// its second argument once the window exists, and counts the minimise
// system commands it receives. A sent WM_APP first handles every message
// already posted to it, then answers with that count. WM_CLOSE ends it.
#include <windows.h>

namespace {

LONG minimise_commands = 0;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MINIMIZE) ++minimise_commands;
      return 0;
    case WM_APP: {
      MSG posted;
      while (PeekMessageW(&posted, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&posted);
      return minimise_commands;
    }
    case WM_CLOSE:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments || count < 3) return 2;
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = Procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"WmdcStandIn";
  RegisterClassW(&window_class);
  if (!CreateWindowExW(0, L"WmdcStandIn", arguments[1], WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                       window_class.hInstance, nullptr))
    return 3;
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, arguments[2]);
  if (!ready || !SetEvent(ready)) return 4;
  CloseHandle(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
