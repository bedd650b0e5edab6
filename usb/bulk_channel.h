#pragma once
// Native only: a device link over the bulk pipes of a USB interface that no
// serial driver serves, through libusb on the device's usbfs node
// (/dev/bus/usb/BBB/DDD), and the port reset of such a node.
//
// The channel keeps one bulk IN transfer pending at all times, as a WinUSB
// link keeps its 1-byte read pending: a small thread of the channel runs
// libusb's events, and each completed transfer adds its bytes to what the
// channel holds and makes the channel's ready descriptor (an eventfd)
// readable, which is what the worker waits on. A read takes what is held
// and never waits. A write is one bulk OUT transfer that the worker waits
// for. DTR is the CDC request SET_CONTROL_LINE_STATE to the interface.
#include <cstdint>
#include <memory>
#include <string>

#include "usb/bulk_pipes.h"
#include "usb/link_io.h"

namespace qor::usb {

// Opens `interfaceNumber` of the USB device whose usbfs node is `node`,
// claims it and arms its IN pipe. Null with `*failure` set when it cannot:
// not_found when the node is missing, access_denied when the node may not
// be opened or another program (or a kernel driver) holds the interface,
// other when the node is no USB device or the pipes cannot be used.
std::unique_ptr<LinkChannel> OpenBulkChannel(const std::string& node, std::uint8_t interfaceNumber,
                                             const BulkPipes& pipes, OpenFailure* failure);

// Resets the port of the USB device whose usbfs node is `node`, so that the
// device starts afresh; true when the kernel did it.
bool ResetUsbDevice(const std::string& node);

}  // namespace qor::usb
