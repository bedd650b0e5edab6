/*
 * live_objects and server_locks are shared by every object in the module, and can_unload_now reads
 * them. Class factories count themselves as live objects, so a factory held by a client keeps the
 * module loaded. get_class_object makes a factory with one reference, lets QueryInterface add the
 * caller's reference, then drops its own, so a refused interface frees the factory at once. The
 * registry helpers all work under HKEY_CLASSES_ROOT. TypeInfoDispatch must be load()ed before it
 * can answer IDispatch calls through the type information it keeps.
 */
#include "dispatch/com_server_win32.h"

#include <atomic>
#include <new>

namespace qor::dispatch::com {

namespace {

std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

class ClassFactory : public IClassFactory {
 public:
  // Counting the factory as a live object keeps can_unload_now at S_FALSE while any factory
  // exists.
  explicit ClassFactory(Creator create) : create_(create) { object_created(); }
  virtual ~ClassFactory() { object_destroyed(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  // The decremented value is returned from a local because the members are gone after delete this.
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return create_(iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    lock_server(lock != FALSE);
    return S_OK;
  }

 private:
  Creator create_;
  // Starts at 1 for the creator's reference, which get_class_object drops after QueryInterface.
  std::atomic<long> references_{1};
};

HKEY classes_root() { return HKEY_CLASSES_ROOT; }

}  // namespace

void object_created() { ++live_objects; }
void object_destroyed() { --live_objects; }
void lock_server(bool lock) {
  if (lock)
    ++server_locks;
  else
    --server_locks;
}
// Example: one live object and no locks gives S_FALSE; only zero in both counters gives S_OK.
HRESULT can_unload_now() { return live_objects == 0 && server_locks == 0 ? S_OK : S_FALSE; }

HMODULE module_of(const void* address) {
  HMODULE module = nullptr;
  // With UNCHANGED_REFCOUNT the handle adds no module reference, so nothing has to be freed; on
  // failure module stays null.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

std::wstring module_path(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A return equal to the buffer size means the path was cut short, so the buffer doubles (260,
    // 520, ...) and the call repeats; 0 is a failure and yields an empty string.
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The address of a function in this module selects the DLL that holds this code, not the process's
// executable.
std::wstring own_module_path() { return module_path(module_of(reinterpret_cast<const void*>(&own_module_path))); }

std::wstring guid_text(REFGUID guid) {
  wchar_t text[40] = {};
  // The braced GUID text is 38 characters, so 40 leaves room for the terminator.
  StringFromGUID2(guid, text, 40);
  return text;
}

HRESULT get_class_object(REFCLSID wanted, REFCLSID ours, Creator create, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(wanted, ours)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory(create);
  if (!factory) return E_OUTOFMEMORY;
  // An unsupported iid gives E_NOINTERFACE, and the Release below then drops the only reference
  // and deletes the factory.
  HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

HRESULT write_registry(const std::vector<RegistryEntry>& entries) {
  for (const RegistryEntry& e : entries) {
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(classes_root(), e.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                  nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    if (e.value_set) {
      // An empty name writes the key's default value; the byte count includes the terminator, so
      // "1.0" is written as 8 bytes.
      status = RegSetValueExW(key, e.name.empty() ? nullptr : e.name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(e.value.c_str()),
                              static_cast<DWORD>((e.value.size() + 1) * sizeof(wchar_t)));
    }
    // Closed before the status check, so a failed write leaks no handle.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  }
  return S_OK;
}

namespace {

// RegDeleteTree is missing before Vista: subkeys first, by hand.
LONG delete_tree(HKEY parent, const std::wstring& name) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
  // A missing key counts as removed, so deleting twice succeeds.
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  for (;;) {
    wchar_t child[256];
    DWORD length = 256;
    // Index 0 is read each time because deleting a child moves the next one to the front; the loop
    // ends on any other result than success, including no more subkeys.
    if (RegEnumKeyExW(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    status = delete_tree(key, child);
    if (status != ERROR_SUCCESS) break;
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return status;
  // The key is deleted from its parent only after its own handle is closed and all children are
  // gone.
  status = RegDeleteKeyW(parent, name.c_str());
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

}  // namespace

HRESULT delete_registry_trees(const std::vector<std::wstring>& keys) {
  HRESULT result = S_OK;
  for (const std::wstring& k : keys) {
    // Every key is tried even after a failure; the first failure's HRESULT is what gets reported.
    LONG status = delete_tree(classes_root(), k);
    if (status != ERROR_SUCCESS && result == S_OK) result = HRESULT_FROM_WIN32(status);
  }
  return result;
}

HRESULT register_type_library(const std::wstring& path) {
  ITypeLib* library = nullptr;
  // REGKIND_REGISTER makes the load also register the library; the loaded ITypeLib is only needed
  // for that and is let go at once.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_REGISTER, &library);
  if (library) library->Release();
  return hr;
}

HRESULT unregister_type_library(REFGUID library, WORD major, WORD minor) {
  // Registered under the kind of this build (the "win32" or "win64" key).
#ifdef _WIN64
  const SYSKIND own_kind = SYS_WIN64;
#else
  const SYSKIND own_kind = SYS_WIN32;
#endif
  HRESULT hr = UnRegisterTypeLib(library, major, minor, LOCALE_NEUTRAL, own_kind);
  // On failure under LOCALE_NEUTRAL the removal is retried with LCID 0x0409, and
  // TYPE_E_REGISTRYACCESS is then reported as S_OK.
  if (FAILED(hr)) hr = UnRegisterTypeLib(library, major, minor, 0x0409, own_kind);
  return hr == TYPE_E_REGISTRYACCESS ? S_OK : hr;
}

TypeInfoDispatch::~TypeInfoDispatch() {
  // Gives back the reference GetTypeInfoOfGuid handed to info_.
  if (info_) info_->Release();
}

HRESULT TypeInfoDispatch::load(const std::wstring& path, REFIID iid) {
  ITypeLib* library = nullptr;
  // REGKIND_NONE loads without touching the registry. Until this succeeds, the IDispatch methods
  // below return E_UNEXPECTED and GetTypeInfoCount reports 0.
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(iid, &info_);
  library->Release();
  return hr;
}

// Loads the library on every call; the ITypeInfo in *info belongs to the caller.
HRESULT TypeInfoDispatch::class_info(const std::wstring& path, REFCLSID clsid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(clsid, info);
  library->Release();
  return hr;
}

HRESULT TypeInfoDispatch::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = info_ ? 1 : 0;
  return S_OK;
}

HRESULT TypeInfoDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  if (!info_) return E_UNEXPECTED;
  // The caller receives its own reference, separate from the one info_ keeps.
  info_->AddRef();
  *info = info_;
  return S_OK;
}

HRESULT TypeInfoDispatch::GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
  if (!info_) return E_UNEXPECTED;
  return DispGetIDsOfNames(info_, names, count, ids);
}

HRESULT TypeInfoDispatch::Invoke(void* self, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* exception, UINT* bad_argument) {
  if (!info_) return E_UNEXPECTED;
  // DispInvoke calls through self's vtable as the type information describes it, so self must be
  // an interface pointer laid out like the loaded interface.
  return DispInvoke(self, info_, member, flags, params, result, exception, bad_argument);
}

}  // namespace qor::dispatch::com
