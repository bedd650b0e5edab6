#pragma once
// _ConnectControl's members as hosts see them: names, DISPIDs, kinds and
// parameters, in the interface's order (webpost/WebPost.idl declares the
// same for the type library).
#include "dispatch/member_table.h"

namespace qor::webpost {

enum ConnectControlDispid : int32_t {
  kConnect = 0x60030009,
  kTerminate = 0x6003000A,
  kGetFieldName = 0x6003000B,
  kGetValue = 0x6003000C,
  kGetTag = 0x6003000D,
  kUpdateValue = 0x6003000E,
  kPostAnswer = 0x6003000F,
  kGetDataLine = 0x60030010,
  kClearText = 0x60030011,
  kClearError = 0x60030012,
  kHttpAddress = 0x68030006,
  kProxy = 0x68030005,
  kUrl = 0x68030004,
  kNbrField = 0x68030003,
  kHtmlPage = 0x68030002,
  kInProcess = 0x68030001,
  kErrMessage = 0x68030000,
};

const dispatch::MemberTable& connect_control_members();

// The status a host sees for an error the control raises with `number`
// (a malformed page's 5, ...): the number in the control facility, as
// hosts of such controls know it (5 -> 0x800A0005).
constexpr int32_t raised_status(int32_t number) {
  return static_cast<int32_t>(0x800A0000u | (static_cast<uint32_t>(number) & 0xFFFFu));
}

}  // namespace qor::webpost
