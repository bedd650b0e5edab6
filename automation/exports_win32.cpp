// The four exports of QorLinkAx.dll, the in-process COM server of the class
// "QorTechnologies.QorLink".
#include <windows.h>

#include "automation/qorlink_com_win32.h"
#include "dispatch/class_registration_win32.h"

using namespace qor::automation::com;
namespace server = qor::dispatch::com;

namespace {

const server::ClassRegistration kRegistration = {
    kClassId,
    kLibraryId,
    L"QorLink Class",
    L"QorTechnologies.QorLink.1",
    L"QorTechnologies.QorLink",
    // No ThreadingModel: every object lives in the main single-threaded apartment.
    nullptr,
    L"132497",
    true,
};

}  // namespace

// Each export is a function of its own that removes its arguments itself
// (stdcall), never a jump into a helper of another convention.
#define QORLINKAX_EXPORT extern "C" __attribute__((optimize("no-optimize-sibling-calls"))) HRESULT STDAPICALLTYPE

QORLINKAX_EXPORT DllCanUnloadNow(void) { return server::can_unload_now(); }

QORLINKAX_EXPORT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  return server::get_class_object(clsid, kClassId, &QorLinkCom::create, iid, object);
}

QORLINKAX_EXPORT DllRegisterServer(void) { return server::register_server(kRegistration); }

QORLINKAX_EXPORT DllUnregisterServer(void) { return server::unregister_server(kRegistration); }
