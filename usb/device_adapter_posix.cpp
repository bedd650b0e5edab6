// The device network adapter on native Linux.
//
// The adapter is a network interface whose device is a USB interface driven
// by the kernel's RNDIS host driver, as sysfs shows it (the root is
// $QOR_SYSFS_ROOT or /sys, as for the driver installer):
//   <root>/class/net/<name>/device          the USB interface of the adapter
//                                           (or, where that link is missing,
//                                           the folder two levels above the
//                                           interface's own);
//   that folder's driver link               named "rndis_host"; or, with no
//                                           driver bound yet, its class
//   bInterfaceClass, bInterfaceSubClass,    e0/01/03 (RNDIS), 02/02/ff
//   bInterfaceProtocol                      (Microsoft's RNDIS over CDC) or
//                                           ef/04/01 (RNDIS, miscellaneous).
// Its id is the interface name ("usb0"). Its address and mask are the first
// IPv4 address of that interface (getifaddrs). Address changes come from an
// rtnetlink socket subscribed to IPv4 address events, whose descriptor is
// what the worker waits on.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "usb/device_adapter.h"
#include "usb/drivers/usb_sysfs.h"
#include "usb/played_adapter.h"

namespace qor::usb {

namespace fs = std::filesystem;

namespace {

using sysfs::Attribute;

bool IsRndisInterface(const fs::path& usb_interface) {
  std::error_code error;
  fs::path driver = fs::read_symlink(usb_interface / "driver", error);
  if (!error) return driver.filename() == "rndis_host";
  std::string triple = Attribute(usb_interface, "bInterfaceClass") + "/" +
                       Attribute(usb_interface, "bInterfaceSubClass") + "/" +
                       Attribute(usb_interface, "bInterfaceProtocol");
  return triple == "e0/01/03" || triple == "02/02/ff" || triple == "ef/04/01";
}

// The USB interface under a network interface's sysfs entry, or empty.
fs::path UsbInterfaceOf(const fs::path& net_entry) {
  std::error_code error;
  fs::path device = fs::canonical(net_entry / "device", error);
  if (error) {
    fs::path own = fs::canonical(net_entry, error);
    if (error) return {};
    device = own.parent_path().parent_path();  // .../<usb interface>/net/<name>
  }
  // A USB interface has these; other parents (PCI, virtual) do not.
  if (!fs::exists(device / "bInterfaceNumber", error)) return {};
  return device;
}

class NativeDeviceAdapter : public DeviceAdapter {
 public:
  ~NativeDeviceAdapter() override { StopAddressWatch(); }

  bool FindDeviceAdapter(std::u16string* id) override {
    id->clear();
    std::error_code error;
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(sysfs::Root()) / "class/net", error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      fs::path usb_interface = UsbInterfaceOf(fs::path(sysfs::Root()) / "class/net" / name);
      if (usb_interface.empty() || !IsRndisInterface(usb_interface)) continue;
      *id = platform::to_wide(name);
      return true;
    }
    return false;
  }

  bool ReadAdapterAddress(const std::u16string& id, std::string* address, std::string* mask) override {
    std::string name = platform::to_ansi(id);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || name != entry->ifa_name) continue;
      *address = Text(entry->ifa_addr);
      *mask = entry->ifa_netmask ? Text(entry->ifa_netmask) : "0.0.0.0";
      found = true;
    }
    freeifaddrs(list);
    return found;
  }

  bool WatchAddressChanges() override {
    StopAddressWatch();
    int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return false;
    }
    fd_ = fd;
    return true;
  }

  platform::WaitHandle AddressChangeHandle() override {
    return fd_ < 0 ? platform::invalid_wait_handle : static_cast<platform::WaitHandle>(fd_);
  }

  // Reads every pending event: the values are read afresh anyway, so one
  // report stands for all of them.
  bool TakeAddressChange(bool* changed) override {
    *changed = false;
    if (fd_ < 0) return false;
    bool any = false;
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
      ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        // Events were lost to an overrun: something changed.
        if (errno == ENOBUFS) {
          any = *changed = true;
          continue;
        }
        break;
      }
      if (got == 0) break;
      any = true;
      // The messages one after another, as NLMSG_OK/NLMSG_NEXT walk them
      // (written out: their mixed signed and unsigned sizes warn).
      std::size_t length = static_cast<std::size_t>(got);
      for (std::size_t offset = 0; offset + sizeof(nlmsghdr) <= length;) {
        const auto* header = reinterpret_cast<const nlmsghdr*>(buffer + offset);
        if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > length - offset) break;
        if (header->nlmsg_type == RTM_NEWADDR || header->nlmsg_type == RTM_DELADDR) *changed = true;
        offset += NLMSG_ALIGN(header->nlmsg_len);
      }
    }
    return any;
  }

  void StopAddressWatch() override {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  static std::string Text(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
  }

  int fd_ = -1;
};

}  // namespace

std::unique_ptr<DeviceAdapter> MakeDeviceAdapter() {
  if (std::unique_ptr<DeviceAdapter> played = MakePlayedAdapter()) return played;
  return std::make_unique<NativeDeviceAdapter>();
}

}  // namespace qor::usb
