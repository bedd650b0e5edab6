// The native exports of QorLinkAx: the dispatch interface and the creator of
// the QorLink object.
#include <new>

#include "automation/qorlink_dispatch.h"
#include "dispatch/c_exports.h"
#include "qor/qorlinkax.h"

QOR_DISPATCH_C_EXPORTS

QOR_EXTERN_C QOR_EXPORT QorDispatch* QorLinkAx_Create(void) {
  try {
    return qor::dispatch::as_handle(new qor::automation::QorLinkDispatch(qor::automation::default_client_binding()));
  } catch (...) {
    return nullptr;
  }
}
