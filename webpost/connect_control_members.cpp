/*
 * Builds, once, the member table that ConnectControlDispatch::members() returns: ten methods,
 * three property puts and four property gets. Each entry comes from one of three builders that
 * fill in the kind, the result kind, the parameters and their count, so the table lines read like
 * the interface declaration.
 */
#include "webpost/connect_control_members.h"

namespace qor::webpost {

using dispatch::Member;
using dispatch::MemberKind;
using dispatch::MemberTable;
using dispatch::ParamKind;
using dispatch::ResultKind;

namespace {

// The count is taken before params is moved into the Member, since the moved-from vector would no
// longer report its size.
Member method(const char* name, int32_t dispid, ResultKind result, std::vector<dispatch::Param> params = {}) {
  std::size_t count = params.size();
  return {name, dispid, MemberKind::method, result, std::move(params), count};
}
Member put(const char* name, int32_t dispid) {
  // A put has exactly one text parameter, named after the property itself, e.g. "URL".
  return {name, dispid, MemberKind::property_put, ResultKind::none, {{name, ParamKind::text}}, 1};
}
Member get(const char* name, int32_t dispid, ResultKind result) {
  return {name, dispid, MemberKind::property_get, result, {}, 0};
}

}  // namespace

const MemberTable& connect_control_members() {
  constexpr ResultKind empty = ResultKind::none;
  // A function-local static, so it is built on the first call and every later call returns the
  // same table.
  static const MemberTable table({
      method("Connect", kConnect, empty),
      method("Terminate", kTerminate, empty),
      method("GetFieldName", kGetFieldName, ResultKind::text, {{"index", ParamKind::number}}),
      method("GetValue", kGetValue, ResultKind::text, {{"FieldName", ParamKind::text}}),
      method("GetTag", kGetTag, ResultKind::text, {{"FieldName", ParamKind::text}}),
      method("UpdateValue", kUpdateValue, empty, {{"FieldName", ParamKind::text}, {"NewValue", ParamKind::text}}),
      method("PostAnswer", kPostAnswer, empty),
      method("GetDataLine", kGetDataLine, empty),
      method("ClearText", kClearText, empty),
      method("ClearError", kClearError, empty),
      put("HttpAddress", kHttpAddress),
      put("Proxy", kProxy),
      put("URL", kUrl),
      get("NbrField", kNbrField, ResultKind::number),
      get("HTMLPage", kHtmlPage, ResultKind::text),
      get("InProcess", kInProcess, ResultKind::boolean),
      get("ErrMessage", kErrMessage, ResultKind::text),
  });
  return table;
}

}  // namespace qor::webpost
