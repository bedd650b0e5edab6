// The device network adapter on win32, until its SetupAPI and IP helper
// side is built: no adapter is found and no watch is requested, so the relay
// runs without a device subnet.
#include "usb/device_adapter.h"

namespace qor::usb {

namespace {

class AbsentDeviceAdapter : public DeviceAdapter {
 public:
  bool FindDeviceAdapter(std::u16string* id) override {
    id->clear();
    return false;
  }
  bool ReadAdapterAddress(const std::u16string&, std::string*, std::string*) override { return false; }
  bool WatchAddressChanges() override { return false; }
  platform::WaitHandle AddressChangeHandle() override { return platform::invalid_wait_handle; }
  bool TakeAddressChange(bool*) override { return false; }
  void StopAddressWatch() override {}
};

}  // namespace

std::unique_ptr<DeviceAdapter> MakeDeviceAdapter() { return std::make_unique<AbsentDeviceAdapter>(); }

}  // namespace qor::usb
