#pragma once
// The dispatch surface of our automation objects on a platform without the
// component object model: an object whose members (properties and methods)
// are found by name and called by number (DISPID) with variant-like
// arguments, as a scripting host drives an IDispatch. Each library that
// offers such objects exports these functions and one creator per class
// (QorLinkAx_Create in qor/qorlinkax.h). docs/dispatch.md describes the
// whole interface with examples.
//
// Texts are UTF-16 (char16_t), NUL-terminated. Every status is an HRESULT
// value, the same numbers a Windows host sees from IDispatch::Invoke.
#include <stdint.h>

#include "qor/callconv.h"

#ifdef __cplusplus
typedef char16_t QorWChar;
#else
#include <uchar.h>
typedef char16_t QorWChar;
#endif

typedef struct QorDispatch QorDispatch;

// Argument and result types: the numbers of the platform's VARTYPE.
enum {
  QOR_VT_EMPTY = 0,       // no value (for a result: nothing was returned)
  QOR_VT_I4 = 3,          // number
  QOR_VT_WSTR = 8,        // text (text may be null: a null string)
  QOR_VT_ERROR = 10,      // an optional argument left out
  QOR_VT_BOOL = 11,       // a true/false result: number is -1 (true) or 0
  QOR_VT_BYREF = 0x4000,  // or-ed with I4 or WSTR: an out parameter
};

// One argument or result. Exactly the field of its type is used:
//   QOR_VT_I4                 number
//   QOR_VT_BOOL               number     (results only: -1 true, 0 false)
//   QOR_VT_WSTR               text       (in: the caller's; as a result: the
//                                         callee's, freed with QorDispatch_FreeString)
//   QOR_VT_I4 | QOR_VT_BYREF  number_ref (the callee stores the number there)
//   QOR_VT_WSTR | QOR_VT_BYREF text_ref  (*text_ref is null or a string made by
//                                         QorDispatch_AllocString; when the callee
//                                         stores, it frees the old one and puts a
//                                         new one there; the caller frees what is
//                                         left at the end)
typedef struct QorVariant {
  int32_t type;
  int32_t number;
  QorWChar* text;
  int32_t* number_ref;
  QorWChar** text_ref;
} QorVariant;

// What Invoke is asked to do (the platform's DISPATCH_ flags).
enum { QOR_DISPATCH_METHOD = 1, QOR_DISPATCH_PROPERTYGET = 2, QOR_DISPATCH_PROPERTYPUT = 4 };

// Statuses besides 0 (S_OK).
#define QOR_E_NOTIMPL ((int32_t)0x80004001)
#define QOR_E_POINTER ((int32_t)0x80004003)
#define QOR_E_FAIL ((int32_t)0x80004005)
#define QOR_E_OUTOFMEMORY ((int32_t)0x8007000E)
#define QOR_E_INVALIDARG ((int32_t)0x80070057)
#define QOR_DISP_E_MEMBERNOTFOUND ((int32_t)0x80020003)
#define QOR_DISP_E_TYPEMISMATCH ((int32_t)0x80020005)
#define QOR_DISP_E_UNKNOWNNAME ((int32_t)0x80020006)
#define QOR_DISP_E_BADPARAMCOUNT ((int32_t)0x8002000E)
#define QOR_DISP_E_PARAMNOTOPTIONAL ((int32_t)0x8002000F)

// Member kinds and parameter kinds, for hosts that build their calls from
// the object's own description (as the Python module does).
enum { QOR_MEMBER_METHOD = 1, QOR_MEMBER_PROPERTYGET = 2, QOR_MEMBER_PROPERTYPUT = 4 };
enum {
  QOR_PARAM_NUMBER = 1,      // in: number
  QOR_PARAM_TEXT = 2,        // in: text
  QOR_PARAM_NUMBER_OUT = 3,  // out: number (by reference)
  QOR_PARAM_TEXT_OUT = 4,    // out: text (by reference)
};

#define QOR_DISPATCH_MAX_PARAMS 8

typedef struct QorMemberInfo {
  const char* name;  // ASCII
  int32_t dispid;
  int32_t kind;           // QOR_MEMBER_...
  int32_t result_type;    // QOR_VT_I4, QOR_VT_WSTR, QOR_VT_BOOL or QOR_VT_EMPTY
  int32_t param_count;    // the parameters the caller passes (the result is not one)
  int32_t optional_from;  // index of the first optional parameter (= param_count: none)
  int32_t params[QOR_DISPATCH_MAX_PARAMS];  // QOR_PARAM_...
  const char* param_names[QOR_DISPATCH_MAX_PARAMS];
} QorMemberInfo;

// Ends the object.
QOR_EXTERN_C QOR_EXPORT void QorDispatch_Release(QorDispatch* object);

// The DISPID of a member name, compared without regard to case:
// 0, or QOR_DISP_E_UNKNOWNNAME (then *dispid = -1), or QOR_E_POINTER.
QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_GetIdOfName(QorDispatch* object, const QorWChar* name, int32_t* dispid);

// Calls member `dispid` as `flags` says with `count` arguments in their
// declared order (first parameter first; a method's "rc" is not an argument,
// it comes back in *result). *result is set to QOR_VT_EMPTY first; result may
// be null when the caller wants no value. On QOR_DISP_E_TYPEMISMATCH and
// QOR_DISP_E_PARAMNOTOPTIONAL *bad_argument (if given) is the index of the
// argument at fault, else -1.
QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_Invoke(QorDispatch* object, int32_t dispid, int32_t flags,
                                                   QorVariant* args, int32_t count, QorVariant* result,
                                                   int32_t* bad_argument);

// The description of the error the object's last Invoke returned, when the
// member raised one of its own (a status other than the DISP_E_ ones, such as
// 0x800A0005 for a malformed page); null when the last call raised none. The
// text is the caller's, freed with QorDispatch_FreeString.
QOR_EXTERN_C QOR_EXPORT QorWChar* QorDispatch_ErrorDescription(QorDispatch* object);

// The object's members, for hosts that read its description: the number of
// entries, and entry `index` (0 or QOR_E_INVALIDARG).
QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_MemberCount(QorDispatch* object);
QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_Member(QorDispatch* object, int32_t index, QorMemberInfo* info);

// Strings handed across the interface.
QOR_EXTERN_C QOR_EXPORT QorWChar* QorDispatch_AllocString(const QorWChar* text);
QOR_EXTERN_C QOR_EXPORT void QorDispatch_FreeString(QorWChar* text);
