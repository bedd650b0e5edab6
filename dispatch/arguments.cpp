/*
 * Turns a call's variant arguments into checked values and writes results back through the
 * caller's places. decode_arguments walks the member's parameters in order and stops at the first
 * fault, returning its status and argument index; the object then reads in values by index, and
 * the setters store out values only where a place was passed.
 */
#include "dispatch/arguments.h"

namespace qor::dispatch {

bool Arguments::has_place(std::size_t index) const {
  const Value& v = values_.at(index);
  return v.number_out != nullptr || v.text_out != nullptr;
}

void Arguments::set_number(std::size_t index, int32_t value) {
  Value& v = values_.at(index);
  if (v.number_out) *v.number_out = value;
}

void Arguments::set_text(std::size_t index, const Text& value) {
  Value& v = values_.at(index);
  if (!v.text_out) return;
  QorWChar* fresh = alloc_string(value);  // may throw: the caller's string is still whole
  // The old string is freed only after the new one exists, and the place then holds the new
  // string.
  free_string(*v.text_out);
  *v.text_out = fresh;
}

namespace {

bool left_out(int32_t type) { return type == QOR_VT_ERROR || type == QOR_VT_EMPTY; }

}  // namespace

DecodeStatus decode_arguments(const Member& member, const QorVariant* args, int32_t count, Arguments* out) {
  const std::size_t params = member.params.size();
  if (count < 0 || static_cast<std::size_t>(count) > params || (count > 0 && !args))
    return {QOR_DISP_E_BADPARAMCOUNT, -1};
  auto& values = out->values();
  // Every slot is reset first, so nothing from an earlier call survives; on a fault, the slots
  // already filled stay as they are.
  values.assign(params, Arguments::Value{});
  for (std::size_t i = 0; i < params; ++i) {
    const bool given = i < static_cast<std::size_t>(count) && !left_out(args[i].type);
    const int32_t index = static_cast<int32_t>(i);
    if (!given) {
      // With optional_from 2 and count 1, parameter 1 is missing and required, so the status is
      // QOR_DISP_E_PARAMNOTOPTIONAL with index 1.
      if (i < member.optional_from) return {QOR_DISP_E_PARAMNOTOPTIONAL, index};
      values[i].number = member.optional_default;
      continue;
    }
    const QorVariant& a = args[i];
    switch (member.params[i].kind) {
      case ParamKind::number:
        if (a.type != QOR_VT_I4) return {QOR_DISP_E_TYPEMISMATCH, index};
        values[i].number = a.number;
        break;
      case ParamKind::text:
        if (a.type != QOR_VT_WSTR) return {QOR_DISP_E_TYPEMISMATCH, index};
        values[i].text = text_of(a.text);
        break;
      case ParamKind::number_out:
        if (a.type != (QOR_VT_I4 | QOR_VT_BYREF)) return {QOR_DISP_E_TYPEMISMATCH, index};
        values[i].number_out = a.number_ref;
        break;
      case ParamKind::text_out:
        if (a.type != (QOR_VT_WSTR | QOR_VT_BYREF)) return {QOR_DISP_E_TYPEMISMATCH, index};
        values[i].text_out = a.text_ref;
        break;
    }
  }
  return {};
}

}  // namespace qor::dispatch
