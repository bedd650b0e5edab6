/*
 * Builds, on first use, the table of IQorLink's members as hosts see them. Each property gives a
 * get row and a put row under one DISPID, and each method gives a row with its parameters in call
 * order and a number result (its rc). After the list, one row is patched by its index, so the
 * rows' order matters.
 */
#include "automation/qorlink_members.h"

namespace qor::automation {

using dispatch::Member;
using dispatch::MemberKind;
using dispatch::MemberTable;
using dispatch::ParamKind;
using dispatch::ResultKind;

namespace {

constexpr ParamKind number = ParamKind::number;
constexpr ParamKind text = ParamKind::text;
constexpr ParamKind number_out = ParamKind::number_out;
constexpr ParamKind text_out = ParamKind::text_out;

// A property read: no parameters and a result of the given kind.
Member get(const char* name, int32_t dispid, ResultKind result) {
  return {name, dispid, MemberKind::property_get, result, {}, 0};
}
// A property write takes one parameter named after the property and returns nothing; it shares the
// getter's DISPID, and the call kind tells the two apart.
Member put(const char* name, int32_t dispid, ParamKind kind) {
  return {name, dispid, MemberKind::property_put, ResultKind::none, {{name, kind}}, 1};
}
// Every method returns a number, and its last field takes the parameter count.
Member method(const char* name, int32_t dispid, std::vector<dispatch::Param> params) {
  std::size_t count = params.size();
  return {name, dispid, MemberKind::method, ResultKind::number, std::move(params), count};
}

}  // namespace

const MemberTable& qorlink_members() {
  // A function-local static is built on the first call only, with thread-safe initialization, and
  // the returned reference stays valid for the program's life.
  static const MemberTable table([] {
    std::vector<Member> m = {
        get("ServerName", kServerName, ResultKind::text),
        put("ServerName", kServerName, text),
        get("Instance", kInstance, ResultKind::text),
        put("Instance", kInstance, text),
        get("Id", kId, ResultKind::number),
        put("Id", kId, number),
        method("Check", kCheck, {}),
        method("OpenPipe", kOpenPipe, {{"pipeName", text}}),
        method("ClosePipe", kClosePipe, {{"pipeName", text}}),
        method("WaitData", kWaitData,
               {{"pipeName", text}, {"TerminalID", number_out}, {"TimeOut", number}, {"cmd", text_out},
                {"data", text_out}}),
        method("SendData", kSendData, {{"TerminalID", number}, {"TimeOut", number}, {"cmd", text}, {"data", text}}),
        method("CheckTerminal", kCheckTerminal, {{"TerminalID", number}}),
        method("Start", kStart, {{"mode", number}}),
        method("Stop", kStop, {}),
        method("SendFile", kSendFile,
               {{"TerminalID", number}, {"TimeOut", number}, {"localFile", text}, {"remoteFile", text}}),
        method("ReceiveFile", kReceiveFile,
               {{"TerminalID", number}, {"TimeOut", number}, {"remoteFile", text}, {"localFile", text}}),
        method("RunScript", kRunScript, {{"scriptName", text}, {"TimeOut", number}, {"parameters", text}}),
        get("Version", kVersion, ResultKind::text),
    };
    // The index counts from the list above, where the ServerName get is 0; adding or moving a row
    // before Start would patch the wrong member.
    m[12].optional_from = 0;  // Start's mode defaults to QorLink_Normal (0)
    return m;
  }());
  return table;
}

}  // namespace qor::automation
