/*
 * Holds the fixed pacing table and finds the first matching row. The device's ids are tried in
 * their own order, and each id is checked against the rows in table order.
 */
#include "usb/device_profiles.h"

#include "usb/drivers/inf_text.h"

namespace qor::usb {

const std::vector<DeviceProfile>& DeviceProfiles() {
  static const std::vector<DeviceProfile> table = {
      {u"USB\\VID_05E0&PID_1701", u"Symbol Bar Code Scanner", 175, 100},
      {u"USB\\VID_05E0&PID_999A", u"Symbol Barcode Scanner", 0, 0},
      {u"USB\\VID_045E&PID_00CE", u"Datalogic USB Sync", 2047, 10},
      {u"USB\\VID_045E&PID_00CE", u"Datalogic Serial", 2047, 10},
      {u"USB\\VID_045E&PID_00CE", u"Psion Teklogix PX750 serial device", 2047, 10},
      {u"USB\\VID_045E&PID_00CE", u"USB Device", 2047, 70},
  };
  return table;
}

const DeviceProfile* MatchDeviceProfile(const std::vector<std::u16string>& hardwareIds,
                                        const std::u16string& busDescription) {
  for (const std::u16string& id : hardwareIds)
    for (const DeviceProfile& row : DeviceProfiles()) {
      // Example: id USB\VID_045E&PID_00CE with description "Datalogic Serial" matches rows three
      // to six on id. Row three fails on its description, so row four (2047, 10) is returned.
      if (!equal_ignoring_case(id, row.hardwareId)) continue;
      std::u16string rowDescription = row.busDescription;
      if (busDescription.empty() || rowDescription.empty() || equal_ignoring_case(busDescription, rowDescription))
        return &row;
    }
  return nullptr;
}

}  // namespace qor::usb
