// The device links' devices on win32. Serial ports and WinUSB bindings
// found through SetupAPI are not reached yet: no device is present, none
// can be described, and none opens.
#include "platform/clock.h"
#include "usb/link_io.h"

namespace qor::usb {

namespace {

class NoDevicesLinkIo : public LinkIo {
 public:
  std::vector<PresentDevice> PresentDevices() override { return {}; }
  bool DescribeDevice(const std::u16string&, DeviceKind, DeviceDescription*) override { return false; }
  std::unique_ptr<LinkChannel> Open(const std::u16string&, OpenFailure* failure) override {
    *failure = OpenFailure::other;
    return nullptr;
  }
  bool RestartDevice(const std::u16string&) override { return false; }
  void Pause(std::uint32_t ms) override { platform::sleep_ms(ms); }
};

}  // namespace

std::unique_ptr<LinkIo> MakeLinkIo() { return std::make_unique<NoDevicesLinkIo>(); }

}  // namespace qor::usb
