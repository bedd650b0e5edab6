#pragma once
// The USB device links as the worker uses them: open channels to cradle
// terminals that show up as USB serial devices, read in whole frames and
// written with everything the link server sends.
//
// MakeDeviceLinks gives the platform's links: the rules of
// usb/device_links.cpp over the platform's devices (usb/link_io.h).
// MakeDeviceLinksOver puts them over other devices, a scripted one in tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wait_set.h"
#include "usb/device_kind.h"
#include "usb/link_io.h"
#include "usb/link_sync.h"

namespace qor::usb {

class DeviceLinks {
 public:
  virtual ~DeviceLinks() = default;

  virtual void OpenPresentDevices() = 0;
  virtual bool OpenDeviceLink(const std::u16string& path, DeviceKind kind) = 0;
  virtual void CloseDeviceLink(const std::u16string& path) = 0;
  virtual void ReopenDeviceLinks(DeviceKind kind) = 0;
  // Closes every link and gives devices back to desktop synchronisation.
  virtual void CloseAllDeviceLinks() = 0;
  // What to wait on for the open links, in list order.
  virtual std::vector<platform::WaitHandle> OpenLinkHandles() = 0;
  // False when no link waits on `handle`; otherwise true with `*length` the
  // bytes of complete frames placed at the start of `buffer` (may be 0).
  virtual bool ReadDeviceLink(platform::WaitHandle handle, std::uint8_t* buffer, std::size_t size,
                              std::size_t* length) = 0;
  virtual void WriteAllDeviceLinks(const std::uint8_t* data, std::size_t length) = 0;
  // Hands the links the desktop synchronisation they take devices from and
  // give them back to; it must outlive the links. Until then they see absent
  // software.
  virtual void UseSync(LinkSync* sync) { (void)sync; }
};

std::unique_ptr<DeviceLinks> MakeDeviceLinks();
std::unique_ptr<DeviceLinks> MakeDeviceLinksOver(std::unique_ptr<LinkIo> io);

}  // namespace qor::usb
