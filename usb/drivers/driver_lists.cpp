/*
 * Looks up entries in the installer's two lists through find. Each list is handed out as a
 * function-local static, made on first use and shared by every caller.
 */
#include "usb/drivers/driver_lists.h"

#include "usb/drivers/inf_text.h"

namespace qor::usb {

const DriverInfo* Drivers::Lookup(const std::u16string& hardwareId) const {
  // Several entries may share an id; the first in list order wins.
  Node* node = find([&](const DriverInfo& info) { return equal_ignoring_case(info.hardwareId, hardwareId); });
  return node ? &node->payload : nullptr;
}

bool Hardwares::Contains(std::uint32_t instance) const {
  return find([&](const Hardware& hardware) { return hardware.instance == instance; }) != nullptr;
}

Drivers& DriverList() {
  static Drivers list;
  return list;
}

Hardwares& TriedDevices() {
  static Hardwares list;
  return list;
}

}  // namespace qor::usb
