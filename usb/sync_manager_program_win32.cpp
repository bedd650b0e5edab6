#include "usb/sync_manager_program_win32.h"

// After windows.h.
#include <tlhelp32.h>

namespace qor::usb {

namespace {

constexpr DWORD kCloseWaitMs = 5000;
// The longest image name kept, as a Windows path without its terminator.
constexpr std::size_t kMaxName = 259;
// The longest App Paths value read, in bytes with the terminator.
constexpr DWORD kMaxAppPathBytes = 520;

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The full path registered for `name`; `name` itself when there is no entry
// or its value cannot be read.
std::wstring FullPathOf(const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kAppPathsKey + name).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return name;
  wchar_t value[kMaxAppPathBytes / sizeof(wchar_t) + 1] = {};
  DWORD type = 0;
  DWORD size = kMaxAppPathBytes;
  LONG read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || value[0] == L'\0') return name;
  std::wstring path = value;
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[MAX_PATH] = {};
    if (ExpandEnvironmentStringsW(value, expanded, MAX_PATH) - 1 < MAX_PATH) path = expanded;
  }
  // Entries are often written with quotes, which a program path must not
  // carry.
  if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
  return path;
}

}  // namespace

bool SyncManagerProgram::Close() {
  HWND window = FindWindowW(L"DccMan Class", L"DccMan");
  DWORD process_id = 0;
  if (window) GetWindowThreadProcessId(window, &process_id);

  platform::win32::ScopedHandle process;
  if (process_id != 0) {
    platform::win32::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot && Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ProcessID != process_id) continue;
      name_.assign(entry.szExeFile);
      if (name_.size() > kMaxName) name_.resize(kMaxName);
      process.reset(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process_id));
      HANDLE token = nullptr;
      if (process && OpenProcessToken(process.get(), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY, &token))
        token_.reset(token);
      break;
    }
  }

  if (window) PostMessageW(window, WM_CLOSE, 0, 0);
  if (!window || !process) return false;
  return WaitForSingleObject(process.get(), kCloseWaitMs) == WAIT_OBJECT_0;
}

bool SyncManagerProgram::Launch() {
  std::wstring path = FullPathOf(name_);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  bool ok = token_ && CreateProcessAsUserW(token_.get(), path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                           nullptr, &startup, &started);
  if (!ok) ok = CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
  if (ok) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  token_.reset();
  return ok;
}

}  // namespace qor::usb
