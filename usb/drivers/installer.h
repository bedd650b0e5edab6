#pragma once
// The USB driver installer: reads the INF packages of a driver folder,
// places them in the driver store and installs the matching driver on the
// present USB devices that wait for one, asking for a restart when an
// installation needs it.
//
// QorUsb runs InstallDrivers over the shared driver folder when it starts
// and FindDeviceNeedingDriver/InstallDriverFor when devices arrive;
// UserGrant runs InstallDrivers once over its current folder. The lists
// (driver_lists.h) are not locked: InstallDrivers and FindDeviceNeedingDriver
// run on one thread, the only one that appends.
//
// Every call goes to the platform through `system` (the platform's own by
// default), so that tests can script the devices.
#include <cstdint>
#include <string>

#include "usb/drivers/driver_system.h"

namespace qor::usb {

// The notice shown before a restart, and its time in seconds.
extern const char16_t kRestartNotice[];
constexpr std::uint32_t kRestartNoticeSeconds = 30;

// Reads every "*.inf" of `folder` (the system's shared driver folder when
// empty) into the driver list and places each in the driver store, then
// installs drivers on waiting devices until none is left or one fails, and
// asks for one restart at the end if any installation needs it. True when
// the driver list holds an entry afterwards.
bool InstallDrivers(const std::u16string& folder = u"", DriverSystem& system = PlatformDriverSystem());

// The first present USB device that waits for a driver (problem "not
// configured" or "failed install"), supports an id of the driver list and
// has not been yielded before: records it as tried and gives the matched id.
bool FindDeviceNeedingDriver(std::u16string* hardwareId, DriverSystem& system = PlatformDriverSystem());

// Installs the first driver list entry for `hardwareId`. Sets `*restart`
// (when given) if the installation needs a restart; never clears it.
bool InstallDriverFor(const std::u16string& hardwareId, bool* restart = nullptr,
                      DriverSystem& system = PlatformDriverSystem());

// Asks for a restart with the notice `message` shown for `seconds`.
bool RequestRestart(const std::u16string& message, std::uint32_t seconds,
                    DriverSystem& system = PlatformDriverSystem());

// Empties the driver list and the tried devices.
void FreeDriverLists();

// True when a failed non-interactive installation with `error` is tried
// once more with user interaction (unsigned packages and the like).
bool RetriesInteractively(std::uint32_t error);

}  // namespace qor::usb
