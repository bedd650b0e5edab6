#pragma once
// When QorUsb may restart the connection sharing service to free its
// terminal UDP port, and in which order it asks. On the Windows 2000/XP
// generation that service, together with its application layer gateway,
// can hold a port of 5001..5032 for itself without listing it among the
// system's UDP listeners; restarting it gives the port back.
//
// The steps are passed in so that the rule runs against the real system
// (sync_control_win32.cpp) and against a recording double in the tests.
#include <cstdint>
#include <functional>
#include <string>

namespace qor::usb {

struct PortReleaseSteps {
  std::function<bool()> is_windows_major5;
  std::function<bool(const std::u16string& service)> service_is_running;
  // True when a row of the system's UDP listener table has `port` as its
  // local port.
  std::function<bool(std::uint16_t port)> udp_port_listed;
  std::function<bool(const std::u16string& service)> service_stop;
  std::function<bool(const std::u16string& service)> service_start;
};

// True only when every condition holds, asked in this order and stopping at
// the first that fails: the system is of major version 5; `port` lies in
// 5001..5032; "SharedAccess" and then "ALG" are running; no UDP listener has
// `port`; stopping "SharedAccess" and then starting it again both succeed.
bool ReleaseUdpPortBy(const PortReleaseSteps& steps, std::uint16_t port);

}  // namespace qor::usb
