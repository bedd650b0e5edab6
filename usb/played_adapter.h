#pragma once
// A device network adapter played by configuration instead of found: with
// QOR_USB_ADAPTER set to "ADDRESS/MASK" in dotted decimals (for example
// "127.0.0.5/255.255.255.254"), the manager takes that as the adapter's
// address and mask, whatever hardware there is. This puts a device subnet on
// a machine without a cradle: a demonstration, or a test of whole processes
// where the link server loads QorUsb itself. The played adapter is always
// present, never changes, and reports no address changes.
#include <memory>

#include "usb/device_adapter.h"

namespace qor::usb {

constexpr const char* kPlayedAdapterVariable = "QOR_USB_ADAPTER";

// The played adapter when the variable holds an address and a mask that
// parse, otherwise null (the platform's adapter is then used).
std::unique_ptr<DeviceAdapter> MakePlayedAdapter();

}  // namespace qor::usb
