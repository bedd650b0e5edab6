#pragma once
// The device-and-driver interface of the installer: every platform call the
// installer makes besides reading INF files, so that its rules run against a
// scripted device list in tests and never against the machine's devices.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::usb {

// Device problem numbers the installer looks at.
constexpr std::uint32_t kProblemNotConfigured = 1;
constexpr std::uint32_t kProblemFailedInstall = 28;

struct UsbDevice {
  std::uint32_t instance = 0;  // stable while the device stays plugged in
  std::vector<std::u16string> hardwareIds;  // most specific first
  bool statusKnown = false;  // false when the status could not be read
  bool hasProblem = false;
  std::uint32_t problem = 0;
};

struct DriverUpdate {
  bool succeeded = false;
  std::uint32_t error = 0;  // the failure code when it did not succeed
  bool restartNeeded = false;
};

class DriverSystem {
 public:
  virtual ~DriverSystem() = default;

  // The shared driver folder, ending with the path separator.
  virtual std::u16string DefaultDriverFolder() = 0;
  // Places an INF file in the system's driver store (never overwriting a
  // package that is there already); failures are ignored by the installer.
  virtual void PlaceInStore(const std::u16string& infPath) = 0;
  // The present USB devices, of any class.
  virtual std::vector<UsbDevice> PresentUsbDevices() = 0;
  // Installs the driver of the package at `infPath` on the present devices
  // with `hardwareId`; without user interaction unless `interactive`.
  virtual DriverUpdate UpdateDriver(const std::u16string& hardwareId, const std::u16string& infPath,
                                    bool interactive) = 0;
  // Asks for a restart of the machine after `seconds`, showing `message`.
  virtual bool RequestRestart(const std::u16string& message, std::uint32_t seconds) = 0;
};

// The platform's implementation (driver_system_win32.cpp / _posix.cpp).
DriverSystem& PlatformDriverSystem();

}  // namespace qor::usb
