// The four exports of WebPost.ocx, the in-process COM server of the control
// "WebPost.ConnectControl".
#include <windows.h>

#include "dispatch/class_registration_win32.h"
#include "webpost/connect_control_com_win32.h"
#include "webpost/http_client.h"

using namespace qor::webpost::com;
namespace server = qor::dispatch::com;

namespace {

const server::ClassRegistration kRegistration = {
    kClassId,
    kLibraryId,
    L"WebPost.ConnectControl",
    L"WebPost.ConnectControl",
    nullptr,
    // The control lives on the thread of the host's window that creates it.
    L"Apartment",
    // Read by containers before they create it: a visible control that
    // wants its client site first.
    kMiscStatusText,
    false,
};

}  // namespace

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

WEBPOST_EXPORT DllRegisterServer(void) { return server::register_server(kRegistration); }

WEBPOST_EXPORT DllUnregisterServer(void) { return server::unregister_server(kRegistration); }
