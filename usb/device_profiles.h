#pragma once
// The models whose writes are paced, and how: the fixed profile table,
// searched in order by hardware id and bus-reported description.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::usb {

struct DeviceProfile {
  const char16_t* hardwareId;
  const char16_t* busDescription;  // empty: any description
  std::uint32_t writeChunk;        // largest piece written at once; 0 = no splitting
  std::uint32_t chunkDelayMs;      // pause between pieces; 0 = none
};

// The six rows, in search order.
const std::vector<DeviceProfile>& DeviceProfiles();

// The first row that matches a device with `hardwareIds` (taken in order,
// each against every row in order) and `busDescription`, or null. A row
// matches an id equal to its own (without regard to case) when either
// description is empty or the two are equal without regard to case.
const DeviceProfile* MatchDeviceProfile(const std::vector<std::u16string>& hardwareIds,
                                        const std::u16string& busDescription);

}  // namespace qor::usb
