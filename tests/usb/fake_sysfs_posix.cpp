/*
 * Builds the fake sysfs tree by giving umockdev's test bed record text, and writes files and
 * symlinks straight under the bed's sys folder for what records cannot express. The constructor
 * creates the bed and keeps its sys folder as root; the destructor releases it. Names such as
 * "1-2" and "1-2:1.0" become paths under devices, and the part before the colon names the parent
 * device. Record methods throw std::runtime_error carrying umockdev's message when it rejects the
 * text. AddUsbDevice adds each named driver before linking an interface to it.
 */
#include <umockdev.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/usb/fake_sysfs.h"

namespace qor::test {

namespace fs = std::filesystem;

namespace {

// Callers pass 16-bit ids, so the result is at most four lowercase digits; for example 0x0b0b
// gives "0b0b" and 1 gives "0001".
std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

// umockdev_testbed_get_sys_dir returns a newly allocated string, so it is copied into root_ and
// then freed.
FakeSysfs::FakeSysfs() {
  UMockdevTestbed* testbed = umockdev_testbed_new();
  testbed_ = testbed;
  gchar* sys = umockdev_testbed_get_sys_dir(testbed);
  root_ = sys;
  g_free(sys);
}

// Copying is deleted, so only one object releases the bed created in the constructor.
FakeSysfs::~FakeSysfs() { g_object_unref(static_cast<UMockdevTestbed*>(testbed_)); }

void FakeSysfs::AddUsbDevice(const std::string& name, std::uint16_t vendor, std::uint16_t product,
                             std::uint16_t revision, int bus, int address,
                             const std::vector<std::string>& interfaceDrivers) {
  // umockdev's record format, as umockdev-record writes it: children before
  // their parent.
  std::string record;
  // Interface i becomes "<name>:1.<i>", with bInterfaceNumber in two hex digits. For example, i =
  // 10 gives "1-2:1.10" and "0a". Every interface gets class 02.
  for (std::size_t i = 0; i < interfaceDrivers.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%02zx", i);
    record += "P: /devices/" + name + "/" + name + ":1." + std::to_string(i) +
              "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nA: bInterfaceNumber=" + number +
              "\nA: bInterfaceClass=02\n\n";
  }
  // The device record comes after its interfaces, and a blank line separates each record.
  record += "P: /devices/" + name + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=" + Hex4(vendor) +
            "\nA: idProduct=" + Hex4(product) + "\nA: bcdDevice=" + Hex4(revision) +
            "\nA: busnum=" + std::to_string(bus) + "\nA: devnum=" + std::to_string(address) +
            "\nA: bConfigurationValue=1\nA: bDeviceClass=00\nA: bDeviceSubClass=00\nA: bDeviceProtocol=00"
            "\nA: bNumConfigurations=1\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(static_cast<UMockdevTestbed*>(testbed_), record.c_str(), &error)) {
    std::string message = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev: " + message);
  }
  // The interface folders exist only once the records have been added, so the "driver" links are
  // made in this second pass. An empty driver name leaves that interface unbound.
  for (std::size_t i = 0; i < interfaceDrivers.size(); ++i) {
    if (interfaceDrivers[i].empty()) continue;
    AddDriver(interfaceDrivers[i]);
    fs::path interface = fs::path(root_) / "devices" / name / (name + ":1." + std::to_string(i));
    fs::create_directory_symlink(fs::path(root_) / "bus/usb/drivers" / interfaceDrivers[i], interface / "driver");
  }
}

// For example, "1-2:1.0" gives "/sys/devices/1-2/1-2:1.0" and "1-2" gives "/sys/devices/1-2".
void FakeSysfs::SetAttribute(const std::string& name, const std::string& attribute, const std::string& value) {
  std::string device = name.substr(0, name.find(':'));
  std::string path = "/sys/devices/" + device + (device == name ? "" : "/" + name);
  umockdev_testbed_set_attribute(static_cast<UMockdevTestbed*>(testbed_), path.c_str(), attribute.c_str(),
                                 value.c_str());
}

namespace {

std::string DevicePath(const std::string& name) {
  std::string device = name.substr(0, name.find(':'));
  return "/sys/devices/" + device + (device == name ? "" : "/" + name);
}

}  // namespace

void FakeSysfs::SetBinaryAttribute(const std::string& name, const std::string& attribute,
                                   std::vector<std::uint8_t> bytes) {
  umockdev_testbed_set_attribute_binary(static_cast<UMockdevTestbed*>(testbed_), DevicePath(name).c_str(),
                                        attribute.c_str(), bytes.data(), static_cast<gint>(bytes.size()));
}

void FakeSysfs::SetProperty(const std::string& name, const std::string& property, const std::string& value) {
  umockdev_testbed_set_property(static_cast<UMockdevTestbed*>(testbed_), DevicePath(name).c_str(), property.c_str(),
                                value.c_str());
}

// The net record sits below the interface's folder, so that device must already have been added.
void FakeSysfs::AddNetInterface(const std::string& device, int interfaceNumber, const std::string& netName) {
  std::string parent = "/devices/" + device + "/" + device + ":1." + std::to_string(interfaceNumber);
  std::string record = "P: " + parent + "/net/" + netName + "\nE: SUBSYSTEM=net\nE: INTERFACE=" + netName + "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(static_cast<UMockdevTestbed*>(testbed_), record.c_str(), &error)) {
    std::string message = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev: " + message);
  }
}

void FakeSysfs::AddTty(const std::string& device, int interfaceNumber, const std::string& ttyName) {
  AddTtyAt("/devices/" + device + "/" + device + ":1." + std::to_string(interfaceNumber), ttyName);
}

void FakeSysfs::AddRecord(const std::string& record) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(static_cast<UMockdevTestbed*>(testbed_), record.c_str(), &error)) {
    std::string message = error ? error->message : "unknown";
    if (error) g_error_free(error);
    throw std::runtime_error("umockdev: " + message);
  }
}

void FakeSysfs::AddSerialPort(const std::string& ttyName) { AddTtyAt("/devices/platform/serial8250", ttyName); }

// The N: line names the node, and this test bed makes it a plain file under /dev.
void FakeSysfs::AddTtyAt(const std::string& parent, const std::string& ttyName) {
  AddRecord("P: " + parent + "/tty/" + ttyName + "\nN: " + ttyName + "\nE: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + ttyName +
            "\n");
}

// Callers give devpaths without "/sys", so it is added here.
void FakeSysfs::Announce(const std::string& devpath, const char* action) {
  umockdev_testbed_uevent(static_cast<UMockdevTestbed*>(testbed_), ("/sys" + devpath).c_str(), action);
}

// The removal is announced while the device is still in the tree, before it is taken out.
void FakeSysfs::Remove(const std::string& devpath) {
  Announce(devpath, "remove");
  umockdev_testbed_remove_device(static_cast<UMockdevTestbed*>(testbed_), ("/sys" + devpath).c_str());
}

// create_directories accepts an existing folder. The files are created only when missing, so
// repeated calls keep what was written to them.
void FakeSysfs::AddDriver(const std::string& name) {
  fs::path folder = fs::path(root_) / "bus/usb/drivers" / name;
  fs::create_directories(folder);
  for (const char* file : {"bind", "new_id"})
    if (!fs::exists(folder / file)) std::ofstream(folder / file).close();
}

// A missing file leaves the stream failed, and the empty iterator range then gives "".
std::string FakeSysfs::Read(const std::string& relative) const {
  std::ifstream in(fs::path(root_) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qor::test
