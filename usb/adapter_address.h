#pragma once
// The PC's address on the device subnet of a terminal's USB network adapter,
// its mask, and the subnet's directed broadcast address that follows from
// them. All three are 0 while no adapter address is known: the relay then
// takes no datagrams from a device subnet and broadcasts nothing.
#include <cstdint>
#include <string>

namespace qor::usb {

// (address AND mask) OR (NOT mask) when both are non-zero, otherwise 0.
std::uint32_t SubnetBroadcast(std::uint32_t address, std::uint32_t mask);

struct AdapterAddress {
  std::uint32_t address = 0;
  std::uint32_t mask = 0;
  std::uint32_t broadcast = 0;

  void Set(std::uint32_t new_address, std::uint32_t new_mask);
  // From dotted-decimal texts; a missing or unreadable text counts as 0.
  void SetFromText(const std::string& address_text, const std::string& mask_text);
  void Clear() { Set(0, 0); }
};

}  // namespace qor::usb
