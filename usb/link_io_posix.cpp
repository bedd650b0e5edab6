// The device links' devices on native Linux.
//
// A cradle terminal is a terminal line (tty) of a USB device: a CDC ACM line
// (/dev/ttyACM*) or a USB serial converter's line (/dev/ttyUSB*). sysfs
// shows them (the root is $QOR_SYSFS_ROOT or /sys, as for the driver
// installer):
//   <root>/class/tty/<name>          the line; its device path runs through
//                                    the USB interface it belongs to
//   <root>/class/tty/<name>/uevent   DEVNAME, the device node (else /dev/<name>)
//   the interface's parent folder    the USB device: idVendor, idProduct,
//                                    bcdDevice, and "product", the string the
//                                    device reports, as its bus description
// Every such line is a ComPort whose path is its device node; the Windows
// Mobile serial class has no native twin, so no SyncSerial device is ever
// present (as the device monitor never announces one). Hardware ids are
// those Windows gives the device: "USB\VID_vvvv&PID_pppp&REV_rrrr" and
// "USB\VID_vvvv&PID_pppp", with "&MI_nn" appended for an interface of a
// composite device.
//
// A line is opened non-blocking and exclusive (TIOCEXCL, and an flock that
// other programs honour), in raw mode with reads that take whatever has
// arrived. Its descriptor is what the worker waits on: poll reports it
// readable when bytes arrived and when the line hung up. A read that finds
// the line hung up (0) or failed (EIO: the device, or a pseudo-terminal's
// other end, went away) aborts the link. DTR is raised and lowered with
// TIOCMBIS and TIOCMBIC.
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

#include "platform/clock.h"
#include "platform/text.h"
#include "usb/device_monitor.h"
#include "usb/drivers/inf_text.h"
#include "usb/drivers/usb_sysfs.h"
#include "usb/link_io.h"

namespace qor::usb {

namespace fs = std::filesystem;

namespace {

// How long a write waits for a line that takes no bytes before it gives up
// on the rest: a stalled device must not hold the worker for ever.
constexpr int kWriteStallMs = 5000;

std::string Attribute(const fs::path& folder, const char* name) {
  std::ifstream in(folder / name);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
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
      if (::poll(&writable, 1, kWriteStallMs) <= 0 || !(writable.revents & POLLOUT)) return;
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
    std::ifstream uevent(entry / "uevent");
    for (std::string line; std::getline(uevent, line);)
      if (line.rfind("DEVNAME=", 0) == 0) tty.node = line.substr(8);
    if (tty.node.empty()) tty.node = entry.filename().string();
    if (tty.node.front() != '/') tty.node = "/dev/" + tty.node;
    ttys.push_back(tty);
  }
  return ttys;
}

DeviceDescription Describe(const fs::path& usbInterface) {
  fs::path device = usbInterface.parent_path();
  std::string base = "USB\\VID_" + Hex(std::strtoul(Attribute(device, "idVendor").c_str(), nullptr, 16), 4) + "&PID_" +
                     Hex(std::strtoul(Attribute(device, "idProduct").c_str(), nullptr, 16), 4);
  std::string revision = "&REV_" + Hex(std::strtoul(Attribute(device, "bcdDevice").c_str(), nullptr, 16), 4);
  std::string interfaceSuffix;
  std::string name = device.filename().string();
  for (const sysfs::UsbDeviceNode& node : sysfs::ListDevices(sysfs::Root()))
    if (node.name == name && sysfs::IsComposite(node))
      interfaceSuffix = "&MI_" + Hex(std::strtoul(Attribute(usbInterface, "bInterfaceNumber").c_str(), nullptr, 16), 2);
  DeviceDescription description;
  description.hardwareIds = {platform::to_wide(base + revision + interfaceSuffix),
                             platform::to_wide(base + interfaceSuffix)};
  description.busDescription = platform::to_wide(Attribute(device, "product"));
  return description;
}

class TtyLinkIo : public LinkIo {
 public:
  std::vector<PresentDevice> PresentDevices() override {
    std::vector<PresentDevice> devices;
    for (const UsbTty& tty : UsbTtys()) devices.push_back({platform::to_wide(tty.node), DeviceKind::com_port});
    return devices;
  }

  bool DescribeDevice(const std::u16string& path, DeviceKind kind, DeviceDescription* description) override {
    if (kind != DeviceKind::com_port) return false;
    for (const UsbTty& tty : UsbTtys())
      if (equal_ignoring_case(platform::to_wide(tty.node), path)) {
        *description = Describe(tty.usbInterface);
        return true;
      }
    return false;
  }

  std::unique_ptr<LinkChannel> Open(const std::u16string& path, OpenFailure* failure) override {
    int fd = ::open(platform::to_ansi(path).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      *failure = (errno == ENOENT || errno == ENODEV || errno == ENXIO)  ? OpenFailure::not_found
                 : (errno == EACCES || errno == EPERM || errno == EBUSY) ? OpenFailure::access_denied
                                                                         : OpenFailure::other;
      return nullptr;
    }
    termios line{};
    if (::tcgetattr(fd, &line) != 0) {
      // Not a terminal line. Bulk pipes without a serial driver are not
      // opened yet.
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

  bool RestartDevice(const std::u16string&) override {
    // Only SyncSerial devices are restarted, and native has none.
    return false;
  }

  void Pause(std::uint32_t ms) override { platform::sleep_ms(ms); }
};

}  // namespace

std::unique_ptr<LinkIo> MakeLinkIo() { return std::make_unique<TtyLinkIo>(); }

}  // namespace qor::usb
