/*
 * invoke() clears the outputs and the last error description, resolves the member from the call
 * flags, decodes the arguments, then runs the subclass's call() and turns its Value into the
 * caller's QorVariant. raise() lets call() leave a description beside the status it returns.
 */
#include "dispatch/dispatch_object.h"

#include <new>
#include <utility>

namespace qor::dispatch {

int32_t DispatchObject::invoke(int32_t dispid, int32_t flags, QorVariant* args, int32_t count, QorVariant* result,
                               int32_t* bad_argument) {
  // Outputs are reset first, so any early return leaves -1 and an empty variant.
  if (bad_argument) *bad_argument = -1;
  if (result) *result = QorVariant{};
  // Cleared per call, so error_description() only reflects this invoke.
  error_description_.reset();
  const Member* member = members().resolve(dispid, flags);
  if (!member) return QOR_DISP_E_MEMBERNOTFOUND;
  Arguments decoded;
  DecodeStatus decode = decode_arguments(*member, args, count, &decoded);
  if (decode.status != 0) {
    if (bad_argument) *bad_argument = decode.bad_argument;
    return decode.status;
  }
  try {
    Value value;
    int32_t status = call(*member, decoded, &value);
    // A nonzero status, or a null result, skips conversion; ResultKind::none leaves *result empty.
    if (status != 0 || !result) return status;
    if (value.kind == ResultKind::number) {
      result->type = QOR_VT_I4;
      result->number = value.number;
    } else if (value.kind == ResultKind::boolean) {
      result->type = QOR_VT_BOOL;
      // True becomes -1 and false 0, e.g. number 5 gives -1.
      result->number = value.number ? -1 : 0;
    } else if (value.kind == ResultKind::text) {
      // The string is made before the type is set, so if alloc_string throws, the result stays
      // empty.
      result->text = alloc_string(value.text);
      result->type = QOR_VT_WSTR;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return QOR_E_OUTOFMEMORY;
  } catch (...) {
    return QOR_E_FAIL;
  }
}

int32_t DispatchObject::raise(int32_t status, std::u16string description) {
  error_description_ = std::move(description);
  return status;
}

}  // namespace qor::dispatch
