#pragma once
// The installer's two process-wide lists. Neither has a lock: they are
// filled on one thread (see installer.h).
#include <cstdint>
#include <string>

#include "usb/drivers/slist.h"

namespace qor::usb {

// Limits of a driver list entry. Longer ids and paths are not taken in at
// all, so that a cut-off id can never match a device it does not name.
constexpr std::size_t kMaxHardwareId = 63;
constexpr std::size_t kMaxPath = 259;

// One model line of an INF file of the driver folder.
struct DriverInfo {
  std::u16string hardwareId;
  std::u16string infPath;
  std::u16string installSection;
};

// A device the installer has already yielded.
struct Hardware {
  std::uint32_t instance = 0;
};

class Drivers : public SList<DriverInfo> {
 public:
  // The first entry for `hardwareId` (case ignored); null when none.
  const DriverInfo* Lookup(const std::u16string& hardwareId) const;
};

class Hardwares : public SList<Hardware> {
 public:
  bool Contains(std::uint32_t instance) const;
};

Drivers& DriverList();
Hardwares& TriedDevices();

}  // namespace qor::usb
