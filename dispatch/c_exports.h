/*
 * Every export converts the opaque handle back to a DispatchObject and forwards to it: name lookup
 * and member listing go to its MemberTable, calls go to invoke(), and error text comes from
 * error_description(). The handle is the object's own address under another type, so no wrapper is
 * allocated or shared between the two sides. Strings given to the caller are made by alloc_string
 * and go back through QorDispatch_FreeString. QorDispatch_Release deletes the object through the
 * virtual destructor, so each handle must be released exactly once and not used after.
 */
#pragma once
// The C dispatch interface of qor/dispatch.h, defined once for every library
// that offers automation objects natively: its exports.cpp writes
//
//   QOR_DISPATCH_C_EXPORTS
//
// and adds one creator per class that returns `as_handle(new SomeObject)`.
// No exception leaves these functions.
#include <new>

#include "dispatch/dispatch_object.h"
#include "qor/dispatch.h"

namespace qor::dispatch {

// Exact inverses by reinterpret_cast: a handle is only meaningful if it came from as_handle on an
// object made with new, because QorDispatch_Release deletes whatever as_object yields.
inline QorDispatch* as_handle(DispatchObject* object) { return reinterpret_cast<QorDispatch*>(object); }
inline DispatchObject* as_object(QorDispatch* handle) { return reinterpret_cast<DispatchObject*>(handle); }

}  // namespace qor::dispatch

// A null handle is turned away with QOR_E_POINTER by the exports that return a status.
// QorDispatch_Release on null deletes a null pointer and does nothing. QorDispatch_MemberCount on
// null gives 0, the same as an empty table. An unknown name still writes -1 into *dispid before
// returning QOR_DISP_E_UNKNOWNNAME. QorDispatch_Member checks a negative index before the cast to
// size_t, so -1 is rejected rather than becoming a huge index. QorDispatch_ErrorDescription hands
// back a fresh copy each call, or null when no error was raised or the copy could not be made.
#define QOR_DISPATCH_C_EXPORTS                                                                                  \
  QOR_EXTERN_C QOR_EXPORT void QorDispatch_Release(QorDispatch* object) {                                       \
    delete ::qor::dispatch::as_object(object);                                                                  \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_GetIdOfName(QorDispatch* object, const QorWChar* name,            \
                                                          int32_t* dispid) {                                    \
    if (!object || !name || !dispid) return QOR_E_POINTER;                                                      \
    auto id = ::qor::dispatch::as_object(object)->members().dispid_of(name);                                    \
    *dispid = id ? *id : -1;                                                                                    \
    return id ? 0 : QOR_DISP_E_UNKNOWNNAME;                                                                     \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_Invoke(QorDispatch* object, int32_t dispid, int32_t flags,        \
                                                     QorVariant* args, int32_t count, QorVariant* result,       \
                                                     int32_t* bad_argument) {                                   \
    if (!object) return QOR_E_POINTER;                                                                          \
    return ::qor::dispatch::as_object(object)->invoke(dispid, flags, args, count, result, bad_argument);        \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_MemberCount(QorDispatch* object) {                                \
    return object ? static_cast<int32_t>(::qor::dispatch::as_object(object)->members().members().size()) : 0;   \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT int32_t QorDispatch_Member(QorDispatch* object, int32_t index, QorMemberInfo* info) { \
    if (!object || !info) return QOR_E_POINTER;                                                                 \
    const auto& all = ::qor::dispatch::as_object(object)->members().members();                                  \
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return QOR_E_INVALIDARG;                    \
    *info = ::qor::dispatch::describe(all[static_cast<std::size_t>(index)]);                                    \
    return 0;                                                                                                   \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT QorWChar* QorDispatch_ErrorDescription(QorDispatch* object) {                         \
    if (!object) return nullptr;                                                                                \
    try {                                                                                                       \
      const auto& text = ::qor::dispatch::as_object(object)->error_description();                               \
      return text ? ::qor::dispatch::alloc_string(text) : nullptr;                                              \
    } catch (...) {                                                                                             \
      return nullptr;                                                                                           \
    }                                                                                                           \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT QorWChar* QorDispatch_AllocString(const QorWChar* text) {                             \
    try {                                                                                                       \
      return ::qor::dispatch::alloc_string(::qor::dispatch::text_of(text));                                     \
    } catch (...) {                                                                                             \
      return nullptr;                                                                                           \
    }                                                                                                           \
  }                                                                                                             \
  QOR_EXTERN_C QOR_EXPORT void QorDispatch_FreeString(QorWChar* text) { ::qor::dispatch::free_string(text); }
