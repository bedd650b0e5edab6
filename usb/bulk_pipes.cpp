#include "usb/bulk_pipes.h"

namespace qor::usb {

namespace {

constexpr std::uint8_t kDeviceDescriptor = 1;
constexpr std::uint8_t kConfigurationDescriptor = 2;
constexpr std::uint8_t kInterfaceDescriptor = 4;
constexpr std::uint8_t kEndpointDescriptor = 5;
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint8_t kBulkTransfer = 0x02;
constexpr std::uint8_t kDirectionIn = 0x80;

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

// Walks the descriptors of one configuration, `data[0..end)`, after the
// configuration descriptor itself.
void ScanConfiguration(const std::uint8_t* data, std::size_t end, std::uint8_t interfaceNumber, BulkPipes* found) {
  bool inWanted = false;
  for (std::size_t at = 0; at + 2 <= end;) {
    std::size_t length = data[at];
    if (length < 2 || length > end - at) return;
    std::uint8_t type = data[at + 1];
    if (type == kInterfaceDescriptor && length >= 9) {
      inWanted = data[at + 2] == interfaceNumber && data[at + 3] == 0;
    } else if (type == kEndpointDescriptor && length >= 7 && inWanted &&
               (data[at + 3] & kTransferTypeMask) == kBulkTransfer) {
      std::uint8_t address = data[at + 2];
      // Bits 11 and 12 tell high-bandwidth periodic endpoints; a bulk
      // endpoint's size is the low eleven bits.
      std::uint16_t packetSize = Word(data + at + 4) & 0x07FF;
      if ((address & kDirectionIn) && found->in == 0) {
        found->in = address;
        found->inPacketSize = packetSize;
      } else if (!(address & kDirectionIn) && found->out == 0) {
        found->out = address;
        found->outPacketSize = packetSize;
      }
    }
    at += length;
  }
}

}  // namespace

bool FindBulkPipes(const std::uint8_t* descriptors, std::size_t size, std::uint8_t configuration,
                   std::uint8_t interfaceNumber, BulkPipes* pipes) {
  BulkPipes found;
  for (std::size_t at = 0; at + 2 <= size;) {
    std::size_t length = descriptors[at];
    std::uint8_t type = descriptors[at + 1];
    if (length < 2 || length > size - at) break;
    if (type == kDeviceDescriptor) {
      at += length;
      continue;
    }
    if (type != kConfigurationDescriptor || length < 9) break;
    std::size_t total = Word(descriptors + at + 2);
    // A total shorter than the configuration descriptor cannot be walked
    // past; one longer than what is there is cut to what is there (the
    // kernel keeps no more than the device sent).
    if (total < length) break;
    std::size_t end = total < size - at ? total : size - at;
    if (descriptors[at + 5] == configuration) {
      ScanConfiguration(descriptors + at + length, end - length, interfaceNumber, &found);
      break;
    }
    at += end;
  }
  if (found.in == 0 || found.out == 0) return false;
  *pipes = found;
  return true;
}

}  // namespace qor::usb
