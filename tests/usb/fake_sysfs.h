#pragma once
// Native only: a fake sysfs tree made with umockdev's test bed, for the
// device layer's tests. Nothing here touches the machine's devices: the
// code under test reads the tree through $QOR_SYSFS_ROOT or a root given to
// it.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::test {

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // The folder that stands for /sys.
  const std::string& root() const { return root_; }

  // A USB device "name" (like "1-2") with one interface per entry of
  // `interfaceDrivers`, numbered from 0, each bound to the named kernel
  // driver or to none ("").
  void AddUsbDevice(const std::string& name, std::uint16_t vendor, std::uint16_t product, std::uint16_t revision,
                    int bus, int address, const std::vector<std::string>& interfaceDrivers);

  // Sets sysfs attribute `attribute` of device or interface `name` ("1-2",
  // "1-2:1.0") to `value`. A device starts as class 00 with one
  // configuration.
  void SetAttribute(const std::string& name, const std::string& attribute, const std::string& value);
  // The same for an attribute of raw bytes, such as a device's "descriptors".
  void SetBinaryAttribute(const std::string& name, const std::string& attribute, std::vector<std::uint8_t> bytes);
  // Sets property `property` ("DEVNAME") of the uevent of device or
  // interface `name`.
  void SetProperty(const std::string& name, const std::string& property, const std::string& value);

  // A network interface `netName` whose device is interface `interfaceNumber`
  // of USB device `device` (added before), as the kernel lists it under
  // class/net.
  void AddNetInterface(const std::string& device, int interfaceNumber, const std::string& netName);

  // A loaded kernel driver: bus/usb/drivers/<name> with its bind and new_id
  // files (which here just keep what is written to them).
  void AddDriver(const std::string& name);

  // A terminal line `ttyName` (device node /dev/<ttyName>) of interface
  // `interfaceNumber` of USB device `device` (added before). The node is a
  // plain file of the test bed: umockdev's preload library plays the ioctls
  // of every node under /dev itself and knows no terminal's.
  void AddTty(const std::string& device, int interfaceNumber, const std::string& ttyName);

  // A terminal line of no USB device: /devices/platform/serial8250/tty/<ttyName>.
  void AddSerialPort(const std::string& ttyName);

  // Any device, given as umockdev's record text ("P: /devices/...\nE: ...").
  void AddRecord(const std::string& record);

  // Announces device `devpath` ("/devices/1-2/1-2:1.0/net/usb0") to the
  // process's udev monitors with `action` ("add", "remove"), as udev does
  // once its rules ran. Needs umockdev's preload library in the process.
  void Announce(const std::string& devpath, const char* action);
  // Announces the removal of device `devpath`, then takes it out of the tree.
  void Remove(const std::string& devpath);

  // The text of a file below the root ("" when missing).
  std::string Read(const std::string& relative) const;

 private:
  void AddTtyAt(const std::string& parent, const std::string& ttyName);

  void* testbed_;
  std::string root_;
};

}  // namespace qor::test
