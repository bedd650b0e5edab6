#pragma once
// The device links' list: one SerialHandle per device path, in order of
// creation. A link is open while it has a channel; a closed link stays in
// the list until its device leaves, and is not waited on.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "usb/device_kind.h"
#include "usb/drivers/slist.h"
#include "usb/link_io.h"
#include "usb/relay.h"

namespace qor::usb {

// Bytes a link keeps between reads: at most a whole receive buffer.
constexpr std::size_t kCarrySize = kReceiveBufferSize;

struct SerialHandle {
  std::unique_ptr<LinkChannel> channel;  // null while the link is closed
  std::u16string path;                   // the link's identity, compared without regard to case
  DeviceKind kind = DeviceKind::none;    // sync_serial or com_port
  // The incomplete tail of the last read, delivered in front of the next.
  std::array<std::uint8_t, kCarrySize> carry{};
  std::size_t carryCount = 0;
  std::uint32_t writeChunk = 0;    // largest piece written at once; 0 = no splitting
  std::uint32_t chunkDelayMs = 0;  // pause between pieces; 0 = none

  bool open() const { return channel != nullptr; }
};

class SerialHandles : public SList<SerialHandle> {
 public:
  // The link of `path`, compared without regard to case; null when none.
  Node* FindPath(const std::u16string& path) const;
  // The open link whose channel is ready on `handle`; null when none.
  Node* FindReady(platform::WaitHandle handle) const;
};

}  // namespace qor::usb
