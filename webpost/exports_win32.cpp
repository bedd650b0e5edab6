// The four exports of WebPost.ocx, the in-process COM server of the control
// "WebPost.ConnectControl".
#include <windows.h>
#include <olectl.h>

#include "webpost/connect_control_com_win32.h"
#include "webpost/http_client.h"
#include "webpost/registration_win32.h"

using namespace qor::webpost::com;
namespace server = qor::dispatch::com;

// Each export is a function of its own that removes its arguments itself
// (stdcall), never a jump into a helper of another convention.
#define WEBPOST_EXPORT extern "C" __attribute__((optimize("no-optimize-sibling-calls"))) HRESULT STDAPICALLTYPE

// A post still running on its own thread (a cancelled one until the server
// answers or the time-out ends it) runs this module's code: no unloading.
WEBPOST_EXPORT DllCanUnloadNow(void) {
  if (qor::webpost::transfers_running()) return S_FALSE;
  return server::can_unload_now();
}

WEBPOST_EXPORT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return server::get_class_object(clsid, kClassId, &ConnectControlCom::create, iid, object);
}

WEBPOST_EXPORT DllRegisterServer(void) {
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

WEBPOST_EXPORT DllUnregisterServer(void) {
  HRESULT keys = server::delete_registry_trees(registration_keys());
  HRESULT library = server::unregister_type_library(kLibraryId, 1, 0);
  return FAILED(keys) ? keys : library;
}
