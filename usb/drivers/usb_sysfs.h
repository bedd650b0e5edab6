#pragma once
// Native only: the USB devices of the machine as sysfs shows them
// (<root>/bus/usb/devices), and the kernel driver binding of their
// interfaces. The root is "/sys", or $QOR_SYSFS_ROOT where a test or a
// container puts a tree of its own. Shared by the driver installer and the
// USB manager.
#include <cstdint>
#include <string>
#include <vector>

#include "usb/drivers/driver_system.h"

namespace qor::usb::sysfs {

struct UsbInterface {
  std::string name;  // "1-1:1.0"
  std::uint8_t number = 0;
  std::uint8_t interfaceClass = 0;
  std::uint8_t interfaceSubClass = 0;
  std::uint8_t interfaceProtocol = 0;
  std::string driver;  // the bound kernel driver; empty when none is bound
};

struct UsbDeviceNode {
  std::string name;  // "1-1"
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t revision = 0;
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
  std::uint8_t configuration = 0;  // bConfigurationValue of the active one; 0 when unconfigured
  // bDeviceClass, bDeviceSubClass, bDeviceProtocol, bNumConfigurations.
  std::uint8_t deviceClass = 0;
  std::uint8_t deviceSubClass = 0;
  std::uint8_t deviceProtocol = 0;
  std::uint8_t configurations = 0;
  std::vector<UsbInterface> interfaces;  // of the active configuration, by number
};

// True when Windows splits the device into one device per interface: more
// than one interface, a single configuration, and a device class of 0 (per
// interface) or the interface-association triple EF/02/01.
bool IsComposite(const UsbDeviceNode& device);

// $QOR_SYSFS_ROOT, or "/sys".
std::string Root();

// The first line of the attribute file `name` in sysfs folder `folder`,
// without its line end and trailing blanks; "" when it cannot be read.
std::string Attribute(const std::string& folder, const char* name);

// The USB devices under `root` (not their interfaces), by name.
std::vector<UsbDeviceNode> ListDevices(const std::string& root);

// The devices as the driver installer sees them, with the hardware ids that
// Windows gives them: "USB\VID_vvvv&PID_pppp&REV_rrrr" and
// "USB\VID_vvvv&PID_pppp" for the device; a composite device (IsComposite)
// also lists each interface as a device of its own with "&MI_nn" appended
// to both ids. An entry waits for a driver (problem 28, failed install)
// when one of its interfaces has no bound kernel driver; the parent of a
// composite device covers no interface and never waits (the kernel's own
// driver holds it), any other device covers all of its interfaces.
std::vector<UsbDevice> InstallerView(const std::vector<UsbDeviceNode>& devices);

// Binds kernel driver `driver` to every interface without a driver of the
// entries of InstallerView that list `hardwareId`. Returns 0 when every such
// interface is bound (and there was at least one), else an errno value
// (ENODEV when the driver took the id but left an interface unbound).
int BindDriver(const std::string& root, const std::u16string& hardwareId, const std::string& driver);

}  // namespace qor::usb::sysfs
