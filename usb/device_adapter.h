#pragma once
// The device network adapter as the worker uses it: find the terminal's USB
// network adapter, read its IPv4 address and mask, and watch the system's
// IPv4 address changes.
//
// MakeDeviceAdapter gives the platform's adapter finder. Until a platform's
// finder exists it is the absent one: no adapter is found, no address read,
// and no watch can be requested (no change handle), so the relay runs with
// address, mask and broadcast 0.
#include <memory>
#include <string>

#include "platform/wait_set.h"

namespace qor::usb {

class DeviceAdapter {
 public:
  virtual ~DeviceAdapter() = default;

  // True with the adapter's configuration id; the id is empty otherwise.
  virtual bool FindDeviceAdapter(std::u16string* id) = 0;
  // The first IPv4 address of the adapter with that id, as dotted texts.
  virtual bool ReadAdapterAddress(const std::u16string& id, std::string* address, std::string* mask) = 0;
  virtual bool WatchAddressChanges() = 0;
  // Ready when an address change may have completed; invalid while no watch
  // is requested.
  virtual platform::WaitHandle AddressChangeHandle() = 0;
  // False when nothing happened; otherwise true with `changed` telling
  // whether a change completed (the watch is then requested again).
  virtual bool TakeAddressChange(bool* changed) = 0;
  virtual void StopAddressWatch() = 0;
};

std::unique_ptr<DeviceAdapter> MakeDeviceAdapter();

}  // namespace qor::usb
