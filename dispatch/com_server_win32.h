#pragma once
// The plumbing of an in-process COM server, shared by our automation
// objects: the module's object and lock counts (DllCanUnloadNow), a class
// factory, registry entries written and removed (DllRegisterServer /
// DllUnregisterServer), type library registration, and IDispatch served from
// the type library embedded in the module.
#include <ole2.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <vector>

namespace qor::dispatch::com {

// --- module counts ---------------------------------------------------------

// Every live object counts from its construction to its destruction; every
// IClassFactory::LockServer(TRUE) until its LockServer(FALSE).
void object_created();
void object_destroyed();
void lock_server(bool lock);
// S_OK when nothing holds the module, S_FALSE otherwise.
HRESULT can_unload_now();

// --- the module ------------------------------------------------------------

// The module (DLL) that holds `address`, and its full path.
HMODULE module_of(const void* address);
std::wstring module_path(HMODULE module);
// The path of the module that holds this code: every server links its own
// copy of this library, so each one finds its own file.
std::wstring own_module_path();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::wstring guid_text(REFGUID guid);

// --- class factory ---------------------------------------------------------

// Makes a new object and asks it for `iid` (the object's reference is then
// the caller's).
using Creator = HRESULT (*)(REFIID iid, void** object);

// DllGetClassObject for one class: a factory of `create` when `wanted` is
// `ours`, CLASS_E_CLASSNOTAVAILABLE otherwise.
HRESULT get_class_object(REFCLSID wanted, REFCLSID ours, Creator create, REFIID iid, void** object);

// --- registry --------------------------------------------------------------

// One value under HKEY_CLASSES_ROOT: `key`, value `name` (empty: the key's
// default value) = `value`. An entry with `value_set` false only makes the key.
struct RegistryEntry {
  std::wstring key;
  std::wstring name;
  std::wstring value;
  bool value_set = true;
};

// Writes every entry; the first failure's HRESULT, or S_OK.
HRESULT write_registry(const std::vector<RegistryEntry>& entries);
// Removes each key with everything below it; keys already gone are fine.
HRESULT delete_registry_trees(const std::vector<std::wstring>& keys);

// Registers the type library embedded in the module at `path`
// (LoadTypeLibEx with REGKIND_REGISTER) / removes its registration.
HRESULT register_type_library(const std::wstring& path);
HRESULT unregister_type_library(REFGUID library, WORD major, WORD minor);

// --- IDispatch from the type library --------------------------------------

// The type information of one dual interface, read from the type library
// embedded in a module, serving the four IDispatch methods of an object
// whose vtable is that interface.
class TypeInfoDispatch {
 public:
  TypeInfoDispatch() = default;
  ~TypeInfoDispatch();
  TypeInfoDispatch(const TypeInfoDispatch&) = delete;
  TypeInfoDispatch& operator=(const TypeInfoDispatch&) = delete;

  // Loads the type information of `iid` from the module at `path`.
  HRESULT load(const std::wstring& path, REFIID iid);
  // The type information of the class `clsid` (IProvideClassInfo).
  static HRESULT class_info(const std::wstring& path, REFCLSID clsid, ITypeInfo** info);

  HRESULT GetTypeInfoCount(UINT* count);
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info);
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
  // `self` is the object's interface pointer whose vtable the call runs on.
  HRESULT Invoke(void* self, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* bad_argument);

 private:
  ITypeInfo* info_ = nullptr;
};

}  // namespace qor::dispatch::com
