// The four exports of QorLinkAx.dll, the in-process COM server of the class
// "QorTechnologies.QorLink".
#include <windows.h>

#include "automation/qorlink_com_win32.h"
#include "automation/registration_win32.h"

using namespace qor::automation::com;
namespace server = qor::dispatch::com;

// Each export is a function of its own that removes its arguments itself
// (stdcall), never a jump into a helper of another convention.
#define QORLINKAX_EXPORT extern "C" __attribute__((optimize("no-optimize-sibling-calls"))) HRESULT STDAPICALLTYPE

QORLINKAX_EXPORT DllCanUnloadNow(void) { return server::can_unload_now(); }

QORLINKAX_EXPORT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return server::get_class_object(clsid, kClassId, &QorLinkCom::create, iid, object);
}

QORLINKAX_EXPORT DllRegisterServer(void) {
  const std::wstring path = own_module_path();
  if (path.empty()) return SELFREG_E_CLASS;
  HRESULT hr = server::write_registry(registration_entries(path));
  if (FAILED(hr)) {
    server::delete_registry_trees(registration_keys());
    return hr;
  }
  hr = server::register_type_library(path);
  if (FAILED(hr)) server::delete_registry_trees(registration_keys());
  return hr;
}

QORLINKAX_EXPORT DllUnregisterServer(void) {
  HRESULT keys = server::delete_registry_trees(registration_keys());
  HRESULT library = server::unregister_type_library(kLibraryId, 1, 0);
  return FAILED(keys) ? keys : library;
}
