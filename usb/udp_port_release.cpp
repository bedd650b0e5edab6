/*
 * Applies the port release rule as one chain of && tests, which stops at the first false, so
 * SharedAccess is stopped only after every check before it held.
 */
#include "usb/udp_port_release.h"

namespace qor::usb {

namespace {

constexpr std::uint16_t kFirstSharedPort = 5001;
constexpr std::uint16_t kLastSharedPort = 5032;

}  // namespace

bool ReleaseUdpPortBy(const PortReleaseSteps& steps, std::uint16_t port) {
  const std::u16string sharing = u"SharedAccess";
  return steps.is_windows_major5() && port >= kFirstSharedPort && port <= kLastSharedPort &&
         steps.service_is_running(sharing) && steps.service_is_running(u"ALG") && !steps.udp_port_listed(port) &&
         steps.service_stop(sharing) && steps.service_start(sharing);
}

}  // namespace qor::usb
