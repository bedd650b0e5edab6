#pragma once
// IQorLink's members as hosts see them: names, DISPIDs, kinds and
// parameters, in the interface's order (automation/QorLinkAx.idl declares
// the same for the type library).
#include "dispatch/member_table.h"

namespace qor::automation {

enum Dispid : int32_t {
  kServerName = 1,
  kInstance = 2,
  kId = 3,
  kCheck = 4,
  kOpenPipe = 5,
  kClosePipe = 6,
  kWaitData = 7,
  kSendData = 8,
  kCheckTerminal = 9,
  kStart = 10,
  kStop = 11,
  kSendFile = 12,
  kReceiveFile = 13,
  kRunScript = 14,
  kVersion = 15,
};

const dispatch::MemberTable& qorlink_members();

}  // namespace qor::automation
