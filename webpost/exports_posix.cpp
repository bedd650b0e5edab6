// The native exports of WebPost: the dispatch interface, the creator of the
// form control and its status line.
#include <new>

#include "dispatch/c_exports.h"
#include "qor/webpost.h"
#include "webpost/connect_control_dispatch.h"

QOR_DISPATCH_C_EXPORTS

QOR_EXTERN_C QOR_EXPORT QorDispatch* ConnectControl_Create(void) {
  try {
    return qor::dispatch::as_handle(new qor::webpost::ConnectControlDispatch());
  } catch (...) {
    return nullptr;
  }
}

QOR_EXTERN_C QOR_EXPORT QorWChar* ConnectControl_StatusLine(QorDispatch* control) {
  auto* object = dynamic_cast<qor::webpost::ConnectControlDispatch*>(qor::dispatch::as_object(control));
  if (!object) return nullptr;
  try {
    return qor::dispatch::alloc_string(object->control().status_line());
  } catch (...) {
    return nullptr;
  }
}
