#pragma once
// QorLinkAx natively: the QorLink automation object without the component
// object model. Load libqorlinkax.so, create an object with QorLinkAx_Create
// and drive it through the dispatch interface of qor/dispatch.h, by name or
// by DISPID, exactly as a scripting host drives the class
// "QorTechnologies.QorLink" on Windows. docs/qorlinkax.md has the members,
// docs/dispatch.md the calling rules.
#include "qor/dispatch.h"

// A new object (ServerName ".", Instance "QORLINK", Id 99); end it with
// QorDispatch_Release. Null when memory is short.
QOR_EXTERN_C QOR_EXPORT QorDispatch* QorLinkAx_Create(void);

// The object's result codes beyond QorLink's (qor/qorlink.h).
enum { QorLink_MISSING_DLL = -100, QorLink_MISSING_FUNCTION = -101, QORLink_EXCEPTION = -102 };
