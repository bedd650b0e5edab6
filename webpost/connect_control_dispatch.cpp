/*
 * Routes each dispatch call onto the embedded ConnectControl: call() branches first on the member
 * kind (property get, then property put, otherwise method) and then on the DISPID from
 * connect_control_members.h, converting arguments through text_in and results through number, text
 * and boolean. The member table it reports is the one shared through connect_control_members(), so
 * the names and DISPIDs hosts look up match the cases here.
 */
#include "webpost/connect_control_dispatch.h"

#include <utility>

#include "webpost/connect_control_members.h"

namespace qor::webpost {

using dispatch::Arguments;
using dispatch::Member;
using dispatch::MemberKind;
using dispatch::ResultKind;
using dispatch::Value;

ConnectControlDispatch::ConnectControlDispatch() = default;

ConnectControlDispatch::ConnectControlDispatch(std::unique_ptr<HttpClient> client) : control_(std::move(client)) {}

const dispatch::MemberTable& ConnectControlDispatch::members() const { return connect_control_members(); }

namespace {

// A Value holds a kind, a number slot and an optional text; a boolean is the number 1 or 0, and a
// text value leaves the number at 0.
Value number(int32_t n) { return {ResultKind::number, n, std::nullopt}; }
Value text(std::u16string t) { return {ResultKind::text, 0, std::move(t)}; }
Value boolean(bool b) { return {ResultKind::boolean, b ? 1 : 0, std::nullopt}; }

// A null automation string is empty text to the control.
std::u16string text_in(const dispatch::Text& t) { return t ? *t : std::u16string(); }

}  // namespace

int32_t ConnectControlDispatch::call(const Member& member, Arguments& a, Value* result) {
  ConnectControl& c = control_;
  if (member.kind == MemberKind::property_get) {
    switch (member.dispid) {
      case kNbrField: *result = number(c.nbr_field()); return 0;
      case kHtmlPage: *result = text(c.html_page()); return 0;
      case kInProcess: *result = boolean(c.in_process()); return 0;
      case kErrMessage: *result = text(c.err_message()); return 0;
    }
    // Reached also by a DISPID that exists under another kind, such as kConnect asked as a
    // property get.
    return QOR_DISP_E_MEMBERNOTFOUND;
  }
  if (member.kind == MemberKind::property_put) {
    switch (member.dispid) {
      // Each put reads its single text argument at position 0, the one parameter the member table
      // gives it.
      case kHttpAddress: c.set_http_address(text_in(a.text(0))); return 0;
      case kProxy: c.set_proxy(text_in(a.text(0))); return 0;
      case kUrl: c.set_url(text_in(a.text(0))); return 0;
    }
    return QOR_DISP_E_MEMBERNOTFOUND;
  }
  // Methods without a result of their own give an empty value.
  switch (member.dispid) {
    case kConnect: c.connect(); return 0;
    case kTerminate: c.terminate(); return 0;
    case kGetFieldName: *result = text(c.get_field_name(a.number(0))); return 0;
    case kGetValue: *result = text(c.get_value(text_in(a.text(0)))); return 0;
    case kGetTag: *result = text(c.get_tag(text_in(a.text(0)))); return 0;
    case kUpdateValue: c.update_value(text_in(a.text(0)), text_in(a.text(1))); return 0;
    case kPostAnswer: c.post_answer(); return 0;
    case kGetDataLine:
      // A malformed page's error becomes a failing status in the control facility (number 5 gives
      // 0x800A0005) with its description; otherwise 0 is returned and *result is left as it came.
      if (auto error = c.get_data_line()) return raise(raised_status(error->number), error->description);
      return 0;
    case kClearText: c.clear_text(); return 0;
    case kClearError: c.clear_error(); return 0;
  }
  return QOR_DISP_E_MEMBERNOTFOUND;
}

}  // namespace qor::webpost
