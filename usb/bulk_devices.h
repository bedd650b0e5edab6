#pragma once
// Native only: which USB interfaces are device links through their bulk
// pipes (the choice is made with the terminal lines', in link_io_posix.cpp),
// for the device monitor, which announces them as they come and go.
#include <string>

#include "usb/device_kind.h"

namespace qor::usb {

// The kind of link that interface `interfaceName` ("1-2:1.0") is now, as
// sysfs shows it: sync_serial, com_port, or none when it is no bulk link.
DeviceKind BulkLinkKind(const std::string& interfaceName);

// The device path of such a link: "usb:1-2:1.0".
std::string BulkLinkPath(const std::string& interfaceName);

// The kind of link that an interface which has just gone may have been,
// from the kernel's properties of its removal (its sysfs folder has gone):
// `interfaceClass` as "INTERFACE" gives it ("239/1/1", decimal) and `product`
// as "PRODUCT" does ("45e/ce/100", hexadecimal). A sync link by its class, a
// COM port by a model of the profile table, else none.
DeviceKind RemovedBulkLinkKind(const std::string& interfaceClass, const std::string& product);

}  // namespace qor::usb
