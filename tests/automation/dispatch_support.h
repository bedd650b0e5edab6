#pragma once
// Building dispatch calls in tests: variants for each argument kind, and a
// call by name that reports the status, the rc and the out values.
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/dispatch_object.h"
#include "dispatch/wide_string.h"
#include "qor/dispatch.h"

namespace qor::test {

inline QorVariant number_arg(int32_t n) {
  QorVariant v{};
  v.type = QOR_VT_I4;
  v.number = n;
  return v;
}

// The caller keeps `text` alive for the call.
inline QorVariant text_arg(const std::u16string& text) {
  QorVariant v{};
  v.type = QOR_VT_WSTR;
  v.text = const_cast<QorWChar*>(text.c_str());
  return v;
}

inline QorVariant null_text_arg() {
  QorVariant v{};
  v.type = QOR_VT_WSTR;
  return v;
}

inline QorVariant number_out(int32_t* place) {
  QorVariant v{};
  v.type = QOR_VT_I4 | QOR_VT_BYREF;
  v.number_ref = place;
  return v;
}

inline QorVariant text_out(QorWChar** place) {
  QorVariant v{};
  v.type = QOR_VT_WSTR | QOR_VT_BYREF;
  v.text_ref = place;
  return v;
}

struct CallResult {
  int32_t status = 0;
  QorVariant value{};
  int32_t bad_argument = -1;
  int32_t rc() const { return value.number; }
};

// Calls member `name` (found by name, as a host does) with `flags`.
inline CallResult call(dispatch::DispatchObject& object, const std::u16string& name, int32_t flags,
                       std::vector<QorVariant> args = {}) {
  CallResult r;
  auto dispid = object.members().dispid_of(name);
  if (!dispid) {
    r.status = QOR_DISP_E_UNKNOWNNAME;
    return r;
  }
  r.status = object.invoke(*dispid, flags, args.data(), static_cast<int32_t>(args.size()), &r.value,
                           &r.bad_argument);
  return r;
}

inline CallResult method(dispatch::DispatchObject& object, const std::u16string& name,
                         std::vector<QorVariant> args = {}) {
  return call(object, name, QOR_DISPATCH_METHOD, std::move(args));
}

// A text result, taken over (and freed).
inline std::u16string take_text(QorVariant& v) {
  std::u16string text = v.text ? std::u16string(v.text) : u"(null)";
  dispatch::free_string(v.text);
  v.text = nullptr;
  return text;
}

}  // namespace qor::test
