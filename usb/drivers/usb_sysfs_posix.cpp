/*
 * Reads the USB devices from sysfs with their interfaces, turns them into the entries the driver
 * installer sees, and binds kernel drivers to unbound interfaces by writing to a driver's sysfs
 * files. ListDevices reads each device folder's attributes and attaches each interface folder to
 * its owner. Entries makes one entry per device, or for a composite device a parent plus one entry
 * per interface, each holding pointers into the device list. InstallerView passes on only the
 * UsbDevice parts. BindDriver builds its own device list and entries, so those pointers stay valid
 * for as long as it uses them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "usb/drivers/inf_text.h"
#include "usb/drivers/usb_sysfs.h"

namespace qor::usb::sysfs {

namespace fs = std::filesystem;

namespace {

// strtoul returns 0 for text it cannot parse, so a missing or unreadable attribute reads as 0.
// Callers truncate the result to their field width.
unsigned long Number(const std::string& text, int base) {
  if (text.empty()) return 0;
  return std::strtoul(text.c_str(), nullptr, base);
}

// Widens each byte to one unit, which suits only ASCII text such as the ids built here.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Hex(unsigned value, int digits) {
  char text[16];
  // Upper-case and zero-padded to at least digits characters; for example 0x0b0b with 4 digits
  // gives "0B0B".
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// One entry of the installer's view: its ids and the interfaces it covers.
struct Entry {
  UsbDevice device;
  // Points into the vector given to Entries, as do the interface pointers, so an Entry must not
  // outlive that vector.
  const UsbDeviceNode* node;
  std::vector<const UsbInterface*> interfaces;
};

std::vector<Entry> Entries(const std::vector<UsbDeviceNode>& devices) {
  std::vector<Entry> entries;
  for (const UsbDeviceNode& node : devices) {
    std::string base = "USB\\VID_" + Hex(node.vendor, 4) + "&PID_" + Hex(node.product, 4);
    std::string revision = "&REV_" + Hex(node.revision, 4);
    // The instance: bus, address and (for an interface entry) its number.
    std::uint32_t instance = ((node.bus & 0xFFF) << 20) | ((node.address & 0x7FF) << 9);
    auto waiting = [](const std::vector<const UsbInterface*>& interfaces) {
      return std::any_of(interfaces.begin(), interfaces.end(), [](const UsbInterface* i) { return i->driver.empty(); });
    };
    Entry parent{UsbDevice{instance, {Ascii(base + revision), Ascii(base)}, true, false, 0}, &node, {}};
    bool composite = IsComposite(node);
    if (!composite) {
      for (const UsbInterface& interface : node.interfaces) parent.interfaces.push_back(&interface);
      // A device with no interfaces never waits, because any_of over an empty list is false.
      parent.device.hasProblem = waiting(parent.interfaces);
      parent.device.problem = parent.device.hasProblem ? kProblemFailedInstall : 0;
    }
    // A composite parent covers no interfaces and keeps the no-problem state it was built with.
    entries.push_back(parent);
    if (!composite) continue;
    for (const UsbInterface& interface : node.interfaces) {
      std::string mi = "&MI_" + Hex(interface.number, 2);
      Entry child{UsbDevice{instance | 0x100 | interface.number, {Ascii(base + revision + mi), Ascii(base + mi)}, true,
                            interface.driver.empty(), interface.driver.empty() ? kProblemFailedInstall : 0},
                  &node,
                  {&interface}};
      entries.push_back(child);
    }
  }
  return entries;
}

// Writes `text` to an existing sysfs file; 0 or the errno of the failure.
int WriteAttribute(const fs::path& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ssize_t written = ::write(fd, text.data(), text.size());
  // Sysfs takes the text in one write; a short write counts as EIO.
  int error = written == static_cast<ssize_t>(text.size()) ? 0 : (written < 0 ? errno : EIO);
  ::close(fd);
  return error;
}

// True when the kernel has bound a driver to the interface `name`.
bool HasDriver(const std::string& root, const std::string& name) {
  std::error_code error;
  // symlink_status checks the "driver" link itself, without following it.
  return fs::exists(fs::symlink_status(fs::path(root) / "bus/usb/devices" / name / "driver", error));
}

}  // namespace

bool IsComposite(const UsbDeviceNode& device) {
  bool interfaceAssociation =
      device.deviceClass == 0xEF && device.deviceSubClass == 0x02 && device.deviceProtocol == 0x01;
  bool perInterfaceClass = device.deviceClass == 0 || interfaceAssociation;
  // For example class 0 with one configuration and two interfaces is composite; class 2, or a
  // device with a second configuration, is not.
  return perInterfaceClass && device.configurations == 1 && device.interfaces.size() > 1;
}

std::string Attribute(const std::string& folder, const char* name) {
  std::ifstream file(fs::path(folder) / name);
  std::string value;
  std::getline(file, value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

std::string Root() {
  const char* root = std::getenv("QOR_SYSFS_ROOT");
  // An empty variable counts as unset.
  return root && *root ? root : "/sys";
}

std::vector<UsbDeviceNode> ListDevices(const std::string& root) {
  std::vector<UsbDeviceNode> devices;
  std::vector<std::string> interfaceNames;
  fs::path folder = fs::path(root) / "bus/usb/devices";
  std::error_code error;
  fs::directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // Names with ':' are interface folders such as "1-1:1.0". They are kept aside until every
    // device is read, because directory order is unspecified.
    if (name.find(':') != std::string::npos) {
      interfaceNames.push_back(name);
      continue;
    }
    UsbDeviceNode node;
    node.name = name;
    node.vendor = static_cast<std::uint16_t>(Number(Attribute(it->path(), "idVendor"), 16));
    node.product = static_cast<std::uint16_t>(Number(Attribute(it->path(), "idProduct"), 16));
    node.revision = static_cast<std::uint16_t>(Number(Attribute(it->path(), "bcdDevice"), 16));
    node.bus = static_cast<std::uint32_t>(Number(Attribute(it->path(), "busnum"), 10));
    node.address = static_cast<std::uint32_t>(Number(Attribute(it->path(), "devnum"), 10));
    node.configuration = static_cast<std::uint8_t>(Number(Attribute(it->path(), "bConfigurationValue"), 10));
    node.deviceClass = static_cast<std::uint8_t>(Number(Attribute(it->path(), "bDeviceClass"), 16));
    node.deviceSubClass = static_cast<std::uint8_t>(Number(Attribute(it->path(), "bDeviceSubClass"), 16));
    node.deviceProtocol = static_cast<std::uint8_t>(Number(Attribute(it->path(), "bDeviceProtocol"), 16));
    node.configurations = static_cast<std::uint8_t>(Number(Attribute(it->path(), "bNumConfigurations"), 10));
    devices.push_back(node);
  }
  std::sort(devices.begin(), devices.end(),
            [](const UsbDeviceNode& a, const UsbDeviceNode& b) { return a.name < b.name; });
  for (const std::string& name : interfaceNames) {
    // The owner is the name before the ':'; an interface whose owner matches no device is dropped.
    std::string owner = name.substr(0, name.find(':'));
    auto device = std::find_if(devices.begin(), devices.end(), [&](const UsbDeviceNode& d) { return d.name == owner; });
    if (device == devices.end()) continue;
    fs::path path = folder / name;
    UsbInterface interface;
    interface.name = name;
    interface.number = static_cast<std::uint8_t>(Number(Attribute(path, "bInterfaceNumber"), 16));
    interface.interfaceClass = static_cast<std::uint8_t>(Number(Attribute(path, "bInterfaceClass"), 16));
    interface.interfaceSubClass = static_cast<std::uint8_t>(Number(Attribute(path, "bInterfaceSubClass"), 16));
    interface.interfaceProtocol = static_cast<std::uint8_t>(Number(Attribute(path, "bInterfaceProtocol"), 16));
    std::error_code ignored;
    fs::path driver = fs::read_symlink(path / "driver", ignored);
    // The driver name is the last part of the "driver" link's target; an interface with no link
    // has an empty driver.
    if (!ignored) interface.driver = driver.filename().string();
    device->interfaces.push_back(interface);
  }
  for (UsbDeviceNode& device : devices)
    std::sort(device.interfaces.begin(), device.interfaces.end(),
              [](const UsbInterface& a, const UsbInterface& b) { return a.number < b.number; });
  return devices;
}

std::vector<UsbDevice> InstallerView(const std::vector<UsbDeviceNode>& devices) {
  std::vector<UsbDevice> view;
  for (const Entry& entry : Entries(devices)) view.push_back(entry.device);
  return view;
}

int BindDriver(const std::string& root, const std::u16string& hardwareId, const std::string& driver) {
  // The name must be a single folder entry, so the path stays directly under bus/usb/drivers.
  if (driver.empty() || driver.find('/') != std::string::npos || driver == "." || driver == "..") return EINVAL;
  fs::path driverFolder = fs::path(root) / "bus/usb/drivers" / driver;
  std::error_code error;
  if (!fs::is_directory(driverFolder, error)) return ENOENT;

  // The entries point into the devices, which must outlive them.
  std::vector<UsbDeviceNode> devices = ListDevices(root);
  std::vector<Entry> entries = Entries(devices);
  // Stays ENODEV unless some listed entry has an interface that was unbound when listed and is now
  // bound. Interfaces already bound when listed count for nothing.
  int result = ENODEV;
  for (const Entry& entry : entries) {
    // Matches any id of an entry without regard to case, so both the id with REV and the one
    // without select it. Every present device with that id is bound.
    bool listed = std::any_of(entry.device.hardwareIds.begin(), entry.device.hardwareIds.end(),
                              [&](const std::u16string& id) { return equal_ignoring_case(id, hardwareId); });
    if (!listed) continue;
    for (const UsbInterface* interface : entry.interfaces) {
      if (!interface->driver.empty()) continue;
      // The probe after an earlier interface's new_id may have bound it.
      if (HasDriver(root, interface->name)) {
        result = 0;
        continue;
      }
      // A driver that does not know the id refuses the bind; teaching it the
      // id makes the kernel probe the unbound interfaces with it.
      int bound = WriteAttribute(driverFolder / "bind", interface->name);
      if (bound != 0) {
        // new_id takes the vendor and product as "VVVV PPPP" in hex.
        bound = WriteAttribute(driverFolder / "new_id", Hex(entry.node->vendor, 4) + " " + Hex(entry.node->product, 4));
        // The driver accepting the id says nothing about the device: its
        // probe may still have declined the interface.
        if (bound == 0 && !HasDriver(root, interface->name)) bound = ENODEV;
      }
      // The first failure ends the call, and interfaces bound before it stay bound.
      if (bound != 0) return bound;
      result = 0;
    }
  }
  return result;
}

}  // namespace qor::usb::sysfs
