// The device links' devices on native Linux.
//
// A cradle terminal is reached in one of two ways, as sysfs shows it (the
// root is $QOR_SYSFS_ROOT or /sys, as for the driver installer):
//
// A terminal line (tty) of a USB device: a CDC ACM line (/dev/ttyACM*) or a
// USB serial converter's line (/dev/ttyUSB*).
//   <root>/class/tty/<name>          the line; its device path runs through
//                                    the USB interface it belongs to
//   <root>/class/tty/<name>/uevent   DEVNAME, the device node (else /dev/<name>)
//   the interface's parent folder    the USB device: idVendor, idProduct,
//                                    bcdDevice, and "product", the string the
//                                    device reports, as its bus description
// Every such line is a ComPort whose path is its device node.
//
// Bulk pipes of a USB interface that no kernel driver serves (as WinUSB
// serves a device without a serial driver on Windows), listed under
// <root>/bus/usb/devices. The interfaces that count are those Windows makes
// devices of: each interface of a composite device, and the first interface
// of any other device, which counts only while none of its interfaces has a
// kernel driver (a serial driver on one of them makes it a line above). Such
// an interface is a link when its alternate setting 0 has a bulk IN and a
// bulk OUT pipe (from the device's "descriptors") and
//   - its class is EF/01/01, the USB class of Windows Mobile (ActiveSync)
//     devices: a SyncSerial device, linked whether its model is in the
//     profile table or not; or
//   - its hardware ids and product match a row of the profile table: a
//     ComPort.
// Its path is "usb:" and the interface's name: "usb:1-2:1.0" (bus 1, port
// 2, configuration 1, interface 0). The interface stays a link while it is
// claimed through usbfs (its driver is then "usbfs"), by us or by another
// program (which makes the opening "access denied").
//
// Hardware ids are those Windows gives the device:
// "USB\VID_vvvv&PID_pppp&REV_rrrr" and "USB\VID_vvvv&PID_pppp", with "&MI_nn"
// appended for an interface of a composite device.
//
// A line is opened non-blocking and exclusive (TIOCEXCL, and an flock that
// other programs honour), in raw mode with reads that take whatever has
// arrived. Its descriptor is what the worker waits on: poll reports it
// readable when bytes arrived and when the line hung up. A read that finds
// the line hung up (0) or failed (EIO: the device, or a pseudo-terminal's
// other end, went away) aborts the link. DTR is raised and lowered with
// TIOCMBIS and TIOCMBIC. Bulk pipes are opened through libusb on the USB
// device's usbfs node (usb/bulk_channel.h).
//
// Restarting a device resets the port of the USB device behind the path
// (a line's or an interface's), through its usbfs node.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/text.h"
#include "usb/bulk_channel.h"
#include "usb/bulk_devices.h"
#include "usb/bulk_pipes.h"
#include "usb/device_monitor.h"
#include "usb/device_profiles.h"
#include "usb/drivers/inf_text.h"
#include "usb/drivers/usb_sysfs.h"
#include "usb/link_io.h"

namespace qor::usb {

namespace fs = std::filesystem;

namespace {

constexpr char kBulkPathPrefix[] = "usb:";

using sysfs::Attribute;

// The value of `key` in a sysfs uevent file ("DEVNAME=..."), or "".
std::string UeventValue(const fs::path& uevent, const std::string& key) {
  std::ifstream in(uevent);
  std::string value;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) value = line.substr(key.size() + 1);
  return value;
}

std::string Hex(unsigned long value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*lX", digits, value);
  return text;
}

class TtyChannel : public LinkChannel {
 public:
  explicit TtyChannel(int fd) : fd_(fd) {}
  ~TtyChannel() override {
    // What was not sent yet is dropped, so that closing does not wait for
    // a device that takes no more bytes.
    ::tcflush(fd_, TCIOFLUSH);
    ::close(fd_);
  }
  TtyChannel(const TtyChannel&) = delete;
  TtyChannel& operator=(const TtyChannel&) = delete;

  platform::WaitHandle ReadyHandle() const override { return static_cast<platform::WaitHandle>(fd_); }

  LinkRead Read(std::uint8_t* buffer, std::size_t size) override {
    if (size == 0) return {};
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return {false, static_cast<std::size_t>(n)};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {};
    return {true, 0};
  }

  void Write(const std::uint8_t* data, std::size_t length) override {
    while (length > 0) {
      ssize_t n = ::write(fd_, data, length);
      if (n > 0) {
        data += n;
        length -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
      pollfd writable{fd_, POLLOUT, 0};
      if (::poll(&writable, 1, static_cast<int>(kLinkWriteStallMs)) <= 0 || !(writable.revents & POLLOUT)) return;
    }
  }

  bool SetDtr(bool raised) override {
    int lines = TIOCM_DTR;
    return ::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &lines) == 0;
  }

 private:
  int fd_;
};

// A terminal line of a USB device, as sysfs shows it.
struct UsbTty {
  std::string node;       // "/dev/ttyACM0"
  fs::path usbInterface;  // ".../1-2/1-2:1.0"
};

std::vector<UsbTty> UsbTtys() {
  std::vector<UsbTty> ttys;
  fs::path folder = fs::path(sysfs::Root()) / "class/tty";
  std::error_code error;
  std::vector<fs::path> entries;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    fs::path device = fs::canonical(entry, error);
    if (error || !PathRunsThroughUsbInterface(device.string())) continue;
    UsbTty tty;
    for (fs::path up = device.parent_path(); up.has_relative_path(); up = up.parent_path())
      if (fs::exists(up / "bInterfaceNumber", error)) {
        tty.usbInterface = up;
        break;
      }
    if (tty.usbInterface.empty()) continue;
    tty.node = UeventValue(entry / "uevent", "DEVNAME");
    if (tty.node.empty()) tty.node = entry.filename().string();
    if (tty.node.front() != '/') tty.node = "/dev/" + tty.node;
    ttys.push_back(tty);
  }
  return ttys;
}

// The ids Windows gives interface `interfaceNumber` of `device` (the
// device's own when it is not composite) and the device's product string.
DeviceDescription Describe(const fs::path& deviceFolder, const sysfs::UsbDeviceNode& device,
                           std::uint8_t interfaceNumber) {
  std::string base = "USB\\VID_" + Hex(device.vendor, 4) + "&PID_" + Hex(device.product, 4);
  std::string revision = "&REV_" + Hex(device.revision, 4);
  std::string interfaceSuffix = sysfs::IsComposite(device) ? "&MI_" + Hex(interfaceNumber, 2) : "";
  DeviceDescription description;
  description.hardwareIds = {platform::to_wide(base + revision + interfaceSuffix),
                             platform::to_wide(base + interfaceSuffix)};
  description.busDescription = platform::to_wide(Attribute(deviceFolder, "product"));
  return description;
}

// The description of the device of a terminal line's USB interface.
DeviceDescription Describe(const fs::path& usbInterface) {
  fs::path device = usbInterface.parent_path();
  std::string name = device.filename().string();
  auto number =
      static_cast<std::uint8_t>(std::strtoul(Attribute(usbInterface, "bInterfaceNumber").c_str(), nullptr, 16));
  for (const sysfs::UsbDeviceNode& node : sysfs::ListDevices(sysfs::Root()))
    if (node.name == name) return Describe(device, node, number);
  // A device outside the bus's list: its own ids, as a single device.
  sysfs::UsbDeviceNode node;
  node.vendor = static_cast<std::uint16_t>(std::strtoul(Attribute(device, "idVendor").c_str(), nullptr, 16));
  node.product = static_cast<std::uint16_t>(std::strtoul(Attribute(device, "idProduct").c_str(), nullptr, 16));
  node.revision = static_cast<std::uint16_t>(std::strtoul(Attribute(device, "bcdDevice").c_str(), nullptr, 16));
  return Describe(device, node, number);
}

// The usbfs node of the USB device in sysfs folder `deviceFolder`.
std::string UsbfsNode(const fs::path& deviceFolder) {
  std::string node = UeventValue(deviceFolder / "uevent", "DEVNAME");
  if (!node.empty()) return node.front() == '/' ? node : "/dev/" + node;
  unsigned long bus = std::strtoul(Attribute(deviceFolder, "busnum").c_str(), nullptr, 10);
  unsigned long address = std::strtoul(Attribute(deviceFolder, "devnum").c_str(), nullptr, 10);
  if (bus == 0 || address == 0) return {};
  char path[64];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03lu/%03lu", bus, address);
  return path;
}

std::vector<std::uint8_t> ReadDescriptors(const fs::path& deviceFolder) {
  std::ifstream in(deviceFolder / "descriptors", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A USB interface reached through its bulk pipes.
struct UsbBulk {
  std::string name;  // "1-2:1.0"
  DeviceKind kind = DeviceKind::none;
  fs::path deviceFolder;
  std::uint8_t interfaceNumber = 0;
  BulkPipes pipes;
  DeviceDescription description;
};

// Only usbfs, the claim of a program reaching the interface as we do, leaves
// it to us; any other driver serves it in its own way.
bool ServedByKernelDriver(const sysfs::UsbInterface& interface) {
  return !interface.driver.empty() && interface.driver != "usbfs";
}

bool IsWindowsMobileClass(const sysfs::UsbInterface& interface) {
  return interface.interfaceClass == 0xEF && interface.interfaceSubClass == 0x01 && interface.interfaceProtocol == 0x01;
}

std::vector<UsbBulk> UsbBulks() {
  std::vector<UsbBulk> bulks;
  std::string root = sysfs::Root();
  for (const sysfs::UsbDeviceNode& device : sysfs::ListDevices(root)) {
    if (device.interfaces.empty()) continue;
    std::vector<const sysfs::UsbInterface*> functions;
    if (sysfs::IsComposite(device)) {
      for (const sysfs::UsbInterface& interface : device.interfaces) functions.push_back(&interface);
    } else {
      // Windows binds one driver to the whole device: a kernel driver on any
      // of its interfaces serves it.
      if (std::any_of(device.interfaces.begin(), device.interfaces.end(), ServedByKernelDriver)) continue;
      functions.push_back(&device.interfaces.front());
    }
    fs::path deviceFolder = fs::path(root) / "bus/usb/devices" / device.name;
    std::vector<std::uint8_t> descriptors;
    for (const sysfs::UsbInterface* interface : functions) {
      if (ServedByKernelDriver(*interface)) continue;
      if (descriptors.empty()) descriptors = ReadDescriptors(deviceFolder);
      UsbBulk bulk;
      if (!FindBulkPipes(descriptors.data(), descriptors.size(), device.configuration, interface->number, &bulk.pipes))
        continue;
      bulk.description = Describe(deviceFolder, device, interface->number);
      if (IsWindowsMobileClass(*interface))
        bulk.kind = DeviceKind::sync_serial;
      else if (MatchDeviceProfile(bulk.description.hardwareIds, bulk.description.busDescription))
        bulk.kind = DeviceKind::com_port;
      else
        continue;
      bulk.name = interface->name;
      bulk.deviceFolder = deviceFolder;
      bulk.interfaceNumber = interface->number;
      bulks.push_back(bulk);
    }
  }
  return bulks;
}

// Paths are compared without regard to case, their prefix too.
bool IsBulkPath(const std::string& path) {
  return path.size() >= sizeof kBulkPathPrefix - 1 &&
         equal_ignoring_case(platform::to_wide(path.substr(0, sizeof kBulkPathPrefix - 1)),
                             platform::to_wide(kBulkPathPrefix));
}

std::string BulkPath(const std::string& interfaceName) { return kBulkPathPrefix + interfaceName; }

class NativeLinkIo : public LinkIo {
 public:
  std::vector<PresentDevice> PresentDevices() override {
    std::vector<PresentDevice> devices;
    std::vector<UsbBulk> bulks = UsbBulks();
    for (DeviceKind kind : {DeviceKind::sync_serial, DeviceKind::com_port}) {
      for (const UsbBulk& bulk : bulks)
        if (bulk.kind == kind) devices.push_back({platform::to_wide(BulkPath(bulk.name)), kind});
      if (kind == DeviceKind::com_port)
        for (const UsbTty& tty : UsbTtys()) devices.push_back({platform::to_wide(tty.node), kind});
    }
    return devices;
  }

  bool DescribeDevice(const std::u16string& path, DeviceKind kind, DeviceDescription* description) override {
    for (const UsbBulk& bulk : UsbBulks())
      if (bulk.kind == kind && equal_ignoring_case(platform::to_wide(BulkPath(bulk.name)), path)) {
        *description = bulk.description;
        return true;
      }
    if (kind != DeviceKind::com_port) return false;
    for (const UsbTty& tty : UsbTtys())
      if (equal_ignoring_case(platform::to_wide(tty.node), path)) {
        *description = Describe(tty.usbInterface);
        return true;
      }
    return false;
  }

  std::unique_ptr<LinkChannel> Open(const std::u16string& path, OpenFailure* failure) override {
    if (IsBulkPath(platform::to_ansi(path))) return OpenBulk(path, failure);
    int fd = ::open(platform::to_ansi(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *failure = (errno == ENOENT || errno == ENODEV || errno == ENXIO)  ? OpenFailure::not_found
                 : (errno == EACCES || errno == EPERM || errno == EBUSY) ? OpenFailure::access_denied
                                                                         : OpenFailure::other;
      return nullptr;
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
      // Not a terminal line: bulk devices have paths of their own.
      ::close(fd);
      *failure = OpenFailure::other;
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      ::close(fd);
      *failure = OpenFailure::access_denied;
      return nullptr;
    }
    ::cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    // With O_NONBLOCK a read takes what has arrived, and tells EAGAIN apart
    // from a line that hung up (0).
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &line) != 0) {
      ::close(fd);
      *failure = OpenFailure::other;
      return nullptr;
    }
    ::tcflush(fd, TCIFLUSH);
    *failure = OpenFailure::none;
    return std::make_unique<TtyChannel>(fd);
  }

  bool RestartDevice(const std::u16string& path) override {
    fs::path deviceFolder = DeviceFolderOf(path);
    if (deviceFolder.empty()) return false;
    std::string node = UsbfsNode(deviceFolder);
    return !node.empty() && ResetUsbDevice(node);
  }

  void Pause(std::uint32_t ms) override { platform::sleep_ms(ms); }

 private:
  static std::unique_ptr<LinkChannel> OpenBulk(const std::u16string& path, OpenFailure* failure) {
    for (const UsbBulk& bulk : UsbBulks())
      if (equal_ignoring_case(platform::to_wide(BulkPath(bulk.name)), path)) {
        std::string node = UsbfsNode(bulk.deviceFolder);
        if (node.empty()) {
          *failure = OpenFailure::not_found;
          return nullptr;
        }
        return OpenBulkChannel(node, bulk.interfaceNumber, bulk.pipes, failure);
      }
    // An interface that is there but is no link (a kernel driver took it,
    // or it has no bulk pipe both ways) cannot be opened as one.
    std::error_code error;
    std::string name = platform::to_ansi(path).substr(sizeof kBulkPathPrefix - 1);
    bool present = !name.empty() && name.find('/') == std::string::npos &&
                   fs::exists(fs::path(sysfs::Root()) / "bus/usb/devices" / name, error);
    *failure = present ? OpenFailure::other : OpenFailure::not_found;
    return nullptr;
  }

  // The sysfs folder of the USB device behind a line's node or a bulk path;
  // empty when there is none.
  static fs::path DeviceFolderOf(const std::u16string& path) {
    std::string text = platform::to_ansi(path);
    if (IsBulkPath(text)) {
      std::string name = text.substr(sizeof kBulkPathPrefix - 1);
      std::string device = name.substr(0, name.find(':'));
      if (device.empty() || device.find('/') != std::string::npos || device == "." || device == "..") return {};
      std::error_code error;
      fs::path folder = fs::path(sysfs::Root()) / "bus/usb/devices" / device;
      return fs::exists(folder / "busnum", error) ? folder : fs::path();
    }
    for (const UsbTty& tty : UsbTtys())
      if (equal_ignoring_case(platform::to_wide(tty.node), path)) return tty.usbInterface.parent_path();
    return {};
  }
};

}  // namespace

DeviceKind BulkLinkKind(const std::string& interfaceName) {
  for (const UsbBulk& bulk : UsbBulks())
    if (bulk.name == interfaceName) return bulk.kind;
  return DeviceKind::none;
}

std::string BulkLinkPath(const std::string& interfaceName) { return BulkPath(interfaceName); }

DeviceKind RemovedBulkLinkKind(const std::string& interfaceClass, const std::string& product) {
  if (interfaceClass == "239/1/1") return DeviceKind::sync_serial;
  char* end = nullptr;
  unsigned long vendor = std::strtoul(product.c_str(), &end, 16);
  if (end == product.c_str() || *end != '/') return DeviceKind::none;
  const char* productText = end + 1;
  unsigned long model = std::strtoul(productText, &end, 16);
  if (end == productText || vendor > 0xFFFF || model > 0xFFFF) return DeviceKind::none;
  std::u16string id = platform::to_wide("USB\\VID_" + Hex(vendor, 4) + "&PID_" + Hex(model, 4));
  // The product string has gone with the device: any row of the model.
  return MatchDeviceProfile({id}, u"") ? DeviceKind::com_port : DeviceKind::none;
}

std::unique_ptr<LinkIo> MakeLinkIo() { return std::make_unique<NativeLinkIo>(); }

}  // namespace qor::usb
