#pragma once
// WebPost natively: the form control "WebPost.ConnectControl" without the
// component object model. Load libwebpost.so, create a control with
// ConnectControl_Create and drive it through the dispatch interface of
// qor/dispatch.h, by name or by DISPID, exactly as a scripting host drives
// the control on Windows. docs/webpost.md has the members, docs/dispatch.md
// the calling rules.
#include "qor/dispatch.h"

// A new control (nothing configured); end it with QorDispatch_Release.
// Null when memory is short.
QOR_EXTERN_C QOR_EXPORT QorDispatch* ConnectControl_Create(void);

// The control's status line (what its label shows on Windows), freed with
// QorDispatch_FreeString; null for an object that is no control of this
// library.
QOR_EXTERN_C QOR_EXPORT QorWChar* ConnectControl_StatusLine(QorDispatch* control);
