#pragma once
// The USB device links as the worker uses them: open channels to cradle
// terminals that show up as USB serial devices, read in whole frames and
// written with everything the link server sends.
//
// MakeDeviceLinks gives the platform's links. Until a platform's links exist
// they are the absent ones: no device is ever opened, so no link is waited
// on, read or written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wait_set.h"
#include "usb/device_kind.h"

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
};

std::unique_ptr<DeviceLinks> MakeDeviceLinks();

}  // namespace qor::usb
