// The device links where the platform gives none yet: no device is opened,
// waited on, read or written. The platforms' own links take their place as
// they are built.
#include "usb/device_links.h"

namespace qor::usb {

namespace {

class AbsentDeviceLinks : public DeviceLinks {
 public:
  void OpenPresentDevices() override {}
  bool OpenDeviceLink(const std::u16string&, DeviceKind) override { return false; }
  void CloseDeviceLink(const std::u16string&) override {}
  void ReopenDeviceLinks(DeviceKind) override {}
  void CloseAllDeviceLinks() override {}
  std::vector<platform::WaitHandle> OpenLinkHandles() override { return {}; }
  bool ReadDeviceLink(platform::WaitHandle, std::uint8_t*, std::size_t, std::size_t*) override { return false; }
  void WriteAllDeviceLinks(const std::uint8_t*, std::size_t) override {}
};

}  // namespace

std::unique_ptr<DeviceLinks> MakeDeviceLinks() { return std::make_unique<AbsentDeviceLinks>(); }

}  // namespace qor::usb
