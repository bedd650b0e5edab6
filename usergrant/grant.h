#pragma once
// What UserGrant does: lets every authenticated user query, start and stop
// the desktop synchronisation service, then installs the USB drivers of its
// current folder. Every failure is silent.
#include <cstdint>
#include <string>

#include "usb/drivers/driver_system.h"
#include "usergrant/service_security.h"

namespace qor::usergrant {

constexpr char16_t kServiceName[] = u"WcesComm";
constexpr char16_t kTrustee[] = u"Authenticated Users";
// SERVICE_QUERY_STATUS | SERVICE_START | SERVICE_STOP
constexpr std::uint32_t kGrantedRights = 0x34;

// Merges the grant into the service's DACL. True when the new DACL was
// applied; false (and the service left as it was) otherwise, also for a
// service without a DACL, which grants everyone every right already.
bool GrantServiceRights(ServiceSecurity& security);

// The whole run: the grant, then the installer over `folder`.
void Run(ServiceSecurity& security, usb::DriverSystem& drivers, const std::u16string& folder);

}  // namespace qor::usergrant
