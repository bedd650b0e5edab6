/*
 * Sets the adapter's address and mask from numbers or dotted-decimal text, and always recomputes
 * the broadcast from them, so the three values cannot disagree.
 */
#include "usb/adapter_address.h"

#include "platform/socket.h"

namespace qor::usb {

std::uint32_t SubnetBroadcast(std::uint32_t address, std::uint32_t mask) {
  if (address == 0 || mask == 0) return 0;
  // For example, address 0xC0A80702 with mask 0xFFFFFF00 gives 0xC0A807FF.
  return (address & mask) | ~mask;
}

void AdapterAddress::Set(std::uint32_t new_address, std::uint32_t new_mask) {
  address = new_address;
  mask = new_mask;
  broadcast = SubnetBroadcast(address, mask);
}

void AdapterAddress::SetFromText(const std::string& address_text, const std::string& mask_text) {
  std::uint32_t a = 0, m = 0;
  if (!platform::parse_ipv4(address_text, &a)) a = 0;
  if (!platform::parse_ipv4(mask_text, &m)) m = 0;
  Set(a, m);
}

}  // namespace qor::usb
