#pragma once
// The bulk pipes of a USB interface, read from the device's raw descriptors.
//
// A device without a serial driver is reached through one interface's bulk
// endpoints: the first bulk IN endpoint (address with the highest bit set)
// carries the terminal's bytes to us, the first bulk OUT endpoint ours to
// it. Only alternate setting 0 counts: it is the setting an interface is in
// when it is claimed.
//
// The descriptors are the bytes the kernel keeps for a device (sysfs's
// "descriptors" file, or a read of its usbfs node): the device descriptor
// followed by every configuration descriptor with its interfaces and
// endpoints (wTotalLength bytes each). They come from the device and are
// checked as outside input: a length that runs past the end, or a
// descriptor shorter than its kind needs, ends the walk.
#include <cstddef>
#include <cstdint>

namespace qor::usb {

struct BulkPipes {
  std::uint8_t in = 0;   // endpoint address of the bulk IN pipe, 0x80..0x8F
  std::uint8_t out = 0;  // endpoint address of the bulk OUT pipe, 0x01..0x0F
  std::uint16_t inPacketSize = 0;
  std::uint16_t outPacketSize = 0;
};

// Finds the bulk pipes of interface `interfaceNumber` in configuration
// `configuration` (its bConfigurationValue). True only when both an IN and
// an OUT pipe exist: a byte stream needs both ways.
bool FindBulkPipes(const std::uint8_t* descriptors, std::size_t size, std::uint8_t configuration,
                   std::uint8_t interfaceNumber, BulkPipes* pipes);

}  // namespace qor::usb
