// A COM server in name only, for qorregrows: its DllRegisterServer writes a
// class, a ProgID, an application id and a component category it shares with
// other controls, and, when QOR_FIXTURE_SHARED_KEY names one, a key below
// that top-level key of the classes root (a file extension, say), so that
// the test sees which keys the rows own and which they refuse.
#include <windows.h>

#include <string>

namespace {

bool set_text(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  LONG status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

HMODULE own_module() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&own_module), &module);
  return module;
}

}  // namespace

extern "C" HRESULT WINAPI DllRegisterServer() {
  const std::wstring clsid = L"{6D1C3F52-94B0-4C1E-A7D2-1F0E8B3A5C71}";
  const std::wstring app_id = L"{6D1C3F52-94B0-4C1E-A7D2-1F0E8B3A5C72}";
  // The category every ActiveX control is listed in.
  const std::wstring controls = L"Component Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}";
  wchar_t path[MAX_PATH];
  if (!GetModuleFileNameW(own_module(), path, MAX_PATH)) return E_FAIL;
  bool ok = set_text(L"CLSID\\" + clsid + L"\\InprocServer32", nullptr, path) &&
            set_text(L"CLSID\\" + clsid, L"AppID", app_id) && set_text(L"QorFixture.Thing\\CLSID", nullptr, clsid) &&
            set_text(L"AppID\\" + app_id, nullptr, L"QorFixture") && set_text(controls, L"409", L"Controls");
  wchar_t shared[256];
  DWORD length = GetEnvironmentVariableW(L"QOR_FIXTURE_SHARED_KEY", shared, 256);
  if (ok && length > 0 && length < 256) ok = set_text(std::wstring(shared) + L"\\QorFixture.Thing", nullptr, clsid);
  return ok ? S_OK : E_FAIL;
}
