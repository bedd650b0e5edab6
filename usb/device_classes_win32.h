#pragma once
// The Windows device classes QorUsb's device notices and device links deal
// in. Include after the Windows headers.
#include <guiddef.h>

namespace qor::usb {

// The Windows Mobile USB device class, as a setup class and as the class of
// the interface that carries the serial link.
constexpr GUID kSyncSerialClass = {0x25DBCE51, 0x6C8F, 0x4A72, {0x8A, 0x6D, 0xB5, 0x4C, 0x2B, 0x4F, 0xC8, 0x35}};
// The Ports setup class: COM ports of any bus.
constexpr GUID kPortsSetupClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// GUID_DEVINTERFACE_USB_DEVICE: the interface of every USB device, whose
// arrival and removal the event window is told of. A USB COM port's
// "SymbolicName" holds this interface's path, so start-up and notices name
// a port alike.
constexpr GUID kUsbDeviceInterface = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

}  // namespace qor::usb
