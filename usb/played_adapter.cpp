/*
 * MakePlayedAdapter splits the environment variable at its first slash into address and mask text,
 * and builds an adapter only when both parse as IPv4 and neither is zero. The adapter then answers
 * every query from those two strings, kept as given rather than re-formatted, and never watches
 * for changes.
 */
#include "usb/played_adapter.h"

#include <cstdlib>
#include <string>

#include "platform/socket.h"

namespace qor::usb {

namespace {

class PlayedAdapter : public DeviceAdapter {
 public:
  PlayedAdapter(std::string address, std::string mask) : address_(std::move(address)), mask_(std::move(mask)) {}

  bool FindDeviceAdapter(std::u16string* id) override {
    *id = u"played";
    return true;
  }
  // The adapter id is ignored, since "played" is the only one reported.
  bool ReadAdapterAddress(const std::u16string&, std::string* address, std::string* mask) override {
    *address = address_;
    *mask = mask_;
    return true;
  }
  bool WatchAddressChanges() override { return false; }
  platform::WaitHandle AddressChangeHandle() override { return platform::invalid_wait_handle; }
  bool TakeAddressChange(bool* changed) override {
    *changed = false;
    return false;
  }
  void StopAddressWatch() override {}

 private:
  std::string address_;
  std::string mask_;
};

}  // namespace

std::unique_ptr<DeviceAdapter> MakePlayedAdapter() {
  const char* value = std::getenv(kPlayedAdapterVariable);
  if (!value) return nullptr;
  std::string text = value;
  std::size_t slash = text.find('/');
  if (slash == std::string::npos) return nullptr;
  std::string address = text.substr(0, slash), mask = text.substr(slash + 1);
  std::uint32_t a = 0, m = 0;
  if (!platform::parse_ipv4(address, &a) || !platform::parse_ipv4(mask, &m) || a == 0 || m == 0) return nullptr;
  return std::make_unique<PlayedAdapter>(address, mask);
}

}  // namespace qor::usb
