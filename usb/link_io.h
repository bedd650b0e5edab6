#pragma once
// What the device links need of the operating system, kept narrow so that
// the links' rules (usb/device_links.cpp) are the same on every platform and
// a scripted device can stand in for a cradle in tests:
//   - the present devices of both kinds, by device path;
//   - a device's hardware ids and bus-reported description, for the profile
//     table;
//   - opening a device path as a byte stream (a serial line, or bulk pipes
//     where no serial driver binds), with a handle that is ready while bytes
//     wait, whole writes, and the DTR line;
//   - restarting a device that is present but cannot be opened;
//   - a pause between the pieces of a paced write.
//
// A channel is closed by destroying it: its pending I/O is cancelled and the
// device let go.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wait_set.h"
#include "usb/device_kind.h"

namespace qor::usb {

// How long a write waits for a device that takes no bytes before it gives
// up the rest, on every kind of channel: a stalled device must not hold the
// worker for ever.
constexpr std::uint32_t kLinkWriteStallMs = 5000;

// What a read of a channel gave.
struct LinkRead {
  // The line failed or its pending I/O was cancelled (the device left, or its
  // driver let go): the link must close until the device is opened again.
  bool aborted = false;
  std::size_t count = 0;  // bytes placed, when not aborted
};

class LinkChannel {
 public:
  virtual ~LinkChannel() = default;

  // Ready while bytes wait to be read or the line failed; what the worker
  // waits on. The same value for the channel's whole life.
  virtual platform::WaitHandle ReadyHandle() const = 0;
  // Takes up to `size` bytes that have arrived, without waiting for more
  // (count 0 when none had), and arms the channel for the next arrival.
  virtual LinkRead Read(std::uint8_t* buffer, std::size_t size) = 0;
  // Writes all `length` bytes as one transfer and waits for it to finish,
  // giving up the rest when the device takes nothing for kLinkWriteStallMs;
  // failures are not reported (a later read tells of a device that left).
  virtual void Write(const std::uint8_t* data, std::size_t length) = 0;
  // Raises or lowers DTR; false when the device refused.
  virtual bool SetDtr(bool raised) = 0;
};

// Why a device path could not be opened.
enum class OpenFailure {
  none,
  not_found,      // the path names no device (any more)
  access_denied,  // another program holds the device
  other,          // opened, but neither a serial line nor bulk pipes
};

struct PresentDevice {
  std::u16string path;
  DeviceKind kind = DeviceKind::none;
};

struct DeviceDescription {
  std::vector<std::u16string> hardwareIds;  // most specific first
  std::u16string busDescription;            // empty when it cannot be read
};

class LinkIo {
 public:
  virtual ~LinkIo() = default;

  // The present devices of both kinds: SyncSerial first, then ComPort.
  virtual std::vector<PresentDevice> PresentDevices() = 0;
  // The description of the present device of `kind` whose path is `path`
  // (compared without regard to case); false when there is none.
  virtual bool DescribeDevice(const std::u16string& path, DeviceKind kind, DeviceDescription* description) = 0;
  // Opens `path` for reading and writing, unshared; null with `*failure` set
  // when it cannot.
  virtual std::unique_ptr<LinkChannel> Open(const std::u16string& path, OpenFailure* failure) = 0;
  // Restarts the device of `path` so that it arrives anew; true on success.
  virtual bool RestartDevice(const std::u16string& path) = 0;
  // The pause between two pieces of a paced write, and after a hand-over
  // that stopped the synchronisation service.
  virtual void Pause(std::uint32_t ms) = 0;
};

// The platform's devices.
std::unique_ptr<LinkIo> MakeLinkIo();

}  // namespace qor::usb
