// The native device monitor over libudev (see device_monitor.h).
#include <libudev.h>

#include <cctype>
#include <cstring>

#include "platform/text.h"
#include "usb/bulk_devices.h"
#include "usb/device_monitor.h"
#include "usb/drivers/installer.h"

namespace qor::usb {

namespace {

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// "1-2:1.0", "3-1.4.2:2.1": bus-port[.port...]:config.interface.
bool IsUsbInterfaceName(const std::string& name) {
  std::size_t dash = name.find('-');
  std::size_t colon = name.find(':');
  if (dash == std::string::npos || colon == std::string::npos || colon < dash) return false;
  if (!AllDigits(name, 0, dash)) return false;
  std::size_t start = dash + 1;
  for (std::size_t dot; (dot = name.find('.', start)) < colon; start = dot + 1)
    if (!AllDigits(name, start, dot)) return false;
  if (!AllDigits(name, start, colon)) return false;
  std::size_t dot = name.find('.', colon);
  return dot != std::string::npos && AllDigits(name, colon + 1, dot) && AllDigits(name, dot + 1, name.size());
}

const char* Text(const char* value) { return value ? value : ""; }

class UdevDeviceMonitor : public DeviceMonitor {
 public:
  UdevDeviceMonitor(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevDeviceMonitor() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevDeviceMonitor(const UdevDeviceMonitor&) = delete;
  UdevDeviceMonitor& operator=(const UdevDeviceMonitor&) = delete;

  platform::WaitHandle Handle() const override {
    return static_cast<platform::WaitHandle>(udev_monitor_get_fd(monitor_));
  }

  bool ReadNotice(DeviceNotice* notice) override {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device) return false;
    bool raised = Classify(device, notice);
    udev_device_unref(device);
    return raised;
  }

 private:
  static bool Classify(udev_device* device, DeviceNotice* notice) {
    std::string action = Text(udev_device_get_action(device));
    std::string subsystem = Text(udev_device_get_subsystem(device));
    std::string devpath = Text(udev_device_get_devpath(device));
    bool arrived = action != "remove";
    if (subsystem == "usb") {
      // The device tree changed: an interface reached through its bulk pipes
      // is a device link that arrived or left; otherwise, as on Windows, a
      // device that waits for a driver gives a notice, and only as an
      // arrival.
      bool interface = Text(udev_device_get_devtype(device)) == std::string("usb_interface");
      std::string name = Text(udev_device_get_sysname(device));
      if (!arrived) {
        if (!interface || action != "remove") return false;
        DeviceKind kind = RemovedBulkLinkKind(Text(udev_device_get_property_value(device, "INTERFACE")),
                                              Text(udev_device_get_property_value(device, "PRODUCT")));
        if (kind == DeviceKind::none) return false;
        *notice = {false, kind, platform::to_wide(BulkLinkPath(name))};
        return true;
      }
      // Only an interface's appearing counts as a link's arrival: the claim
      // of a link (usbfs binding to it) announces "bind", which must not
      // open it twice. It goes first: one event gives one notice, and a
      // device still waiting for a driver is found again on the next event
      // (it is marked as tried only when it is announced), while a link's
      // arrival has no second chance.
      if (interface && action == "add") {
        DeviceKind kind = BulkLinkKind(name);
        if (kind != DeviceKind::none) {
          *notice = {true, kind, platform::to_wide(BulkLinkPath(name))};
          return true;
        }
      }
      std::u16string hardware_id;
      if (FindDeviceNeedingDriver(&hardware_id)) {
        *notice = {true, DeviceKind::driver_needed, hardware_id};
        return true;
      }
      return false;
    }
    // Only appearing and leaving count: a changed or moved interface is
    // still the same adapter or line.
    if ((action != "add" && action != "remove") || !PathRunsThroughUsbInterface(devpath)) return false;
    std::string text;
    DeviceKind kind = DeviceKind::none;
    if (subsystem == "net") {
      kind = DeviceKind::net_adapter;
      text = Text(udev_device_get_sysname(device));
    } else if (subsystem == "tty") {
      kind = DeviceKind::com_port;
      text = Text(udev_device_get_devnode(device));
    }
    if (kind == DeviceKind::none || text.empty()) return false;
    *notice = {arrived, kind, platform::to_wide(text)};
    return true;
  }

  udev* udev_;
  udev_monitor* monitor_;
};

}  // namespace

bool PathRunsThroughUsbInterface(const std::string& devpath) {
  std::size_t start = 0;
  while (start < devpath.size()) {
    std::size_t slash = devpath.find('/', start);
    if (slash == std::string::npos) slash = devpath.size();
    // The interface itself is not "through": something below it is meant.
    if (slash < devpath.size() && IsUsbInterfaceName(devpath.substr(start, slash - start))) return true;
    start = slash + 1;
  }
  return false;
}

std::unique_ptr<DeviceMonitor> MakeDeviceMonitor() {
  udev* context = udev_new();
  if (!context) return nullptr;
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  bool ok = monitor != nullptr;
  for (const char* subsystem : {"usb", "net", "tty"})
    ok = ok && udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem, nullptr) >= 0;
  ok = ok && udev_monitor_enable_receiving(monitor) >= 0;
  if (!ok) {
    if (monitor) udev_monitor_unref(monitor);
    udev_unref(context);
    return nullptr;
  }
  return std::make_unique<UdevDeviceMonitor>(context, monitor);
}

}  // namespace qor::usb
