/*
 * Carries a call from the portable dispatch layer to QorLinkObject. members() gives the shared
 * member table. call() switches on the member's kind and dispid, reads arguments by position, and
 * puts getter values or method result codes into *result. A property get or put whose dispid is
 * not in its switch, or an unknown method, yields QOR_DISP_E_MEMBERNOTFOUND. In every other case
 * call returns 0, and QorLink outcomes travel in the numeric result.
 */
#include "automation/qorlink_dispatch.h"

#include <utility>

#include "automation/file_version.h"
#include "automation/qorlink_members.h"

namespace qor::automation {

using dispatch::Arguments;
using dispatch::Member;
using dispatch::MemberKind;
using dispatch::ResultKind;
using dispatch::Value;

QorLinkDispatch::QorLinkDispatch(ClientBinding binding, QorLinkObject::Ticks ticks,
                                 std::function<std::u16string()> version)
    : object_(std::move(binding), std::move(ticks)), version_(std::move(version)) {
  // An empty version function falls back to this library's own file version, so version_ always
  // holds a function when called.
  if (!version_) version_ = own_file_version;
}

const dispatch::MemberTable& QorLinkDispatch::members() const { return qorlink_members(); }

namespace {

// A Value holds a kind, a number and a text; number results carry no text, and text results carry
// 0.
Value number(int32_t n) { return {ResultKind::number, n, std::nullopt}; }
Value text(const dispatch::Text& t) { return {ResultKind::text, 0, t}; }

}  // namespace

int32_t QorLinkDispatch::call(const Member& member, Arguments& a, Value* result) {
  QorLinkObject& o = object_;
  if (member.kind == MemberKind::property_get) {
    switch (member.dispid) {
      case kServerName: *result = text(o.server_name()); return 0;
      case kInstance: *result = text(o.instance()); return 0;
      case kId: *result = number(o.id()); return 0;
      case kVersion: *result = text(version_()); return 0;
    }
    return QOR_DISP_E_MEMBERNOTFOUND;
  }
  if (member.kind == MemberKind::property_put) {
    switch (member.dispid) {
      case kServerName: o.set_server_name(a.text(0)); return 0;
      case kInstance: o.set_instance(a.text(0)); return 0;
      // An id that set_id rejects becomes QOR_E_FAIL.
      case kId: return o.set_id(a.number(0)) ? 0 : QOR_E_FAIL;
    }
    return QOR_DISP_E_MEMBERNOTFOUND;
  }
  int32_t rc = 0;
  switch (member.dispid) {
    case kCheck: rc = o.check(); break;
    case kOpenPipe: rc = o.open_pipe(a.text(0)); break;
    case kClosePipe: rc = o.close_pipe(a.text(0)); break;
    case kWaitData: {
      int32_t terminal = 0;
      dispatch::Text cmd, data;
      // Arguments 1, 3 and 4 are output positions; time_out is argument 2.
      rc = o.wait_data(a.text(0), &terminal, a.number(2), &cmd, &data);
      // Outputs are written back only when wait_data returns a positive code; otherwise the
      // caller's arguments keep their values.
      if (rc > 0) {
        a.set_number(1, terminal);
        a.set_text(3, cmd);
        a.set_text(4, data);
      }
      break;
    }
    case kSendData: rc = o.send_data(a.number(0), a.number(1), a.text(2), a.text(3)); break;
    case kCheckTerminal: rc = o.check_terminal(a.number(0)); break;
    case kStart: rc = o.start(a.number(0)); break;
    case kStop: rc = o.stop(); break;
    case kSendFile: rc = o.send_file(a.number(0), a.number(1), a.text(2), a.text(3)); break;
    case kReceiveFile: rc = o.receive_file(a.number(0), a.number(1), a.text(2), a.text(3)); break;
    case kRunScript: rc = o.run_script(a.text(0), a.number(1), a.text(2)); break;
    default: return QOR_DISP_E_MEMBERNOTFOUND;
  }
  *result = number(rc);
  return 0;
}

}  // namespace qor::automation
