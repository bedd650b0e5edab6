// The device links' rules over any platform's devices (usb/link_io.h): which
// devices get a link, how reads are cut at frame boundaries, how writes are
// paced, and when a device is handed to desktop synchronisation.
#include "usb/device_links.h"

#include <algorithm>
#include <cctype>

#include "usb/device_profiles.h"
#include "usb/drivers/inf_text.h"
#include "usb/frame_cutter.h"
#include "usb/serial_handles.h"

namespace qor::usb {

SerialHandles::Node* SerialHandles::FindPath(const std::u16string& path) const {
  return find([&](const SerialHandle& link) { return equal_ignoring_case(link.path, path); });
}

SerialHandles::Node* SerialHandles::FindReady(platform::WaitHandle handle) const {
  return find([&](const SerialHandle& link) { return link.open() && link.channel->ReadyHandle() == handle; });
}

namespace {

// A terminal that greets with this wants desktop synchronisation, not us.
constexpr char kSyncGreeting[] = "CLIENT";
constexpr std::size_t kSyncGreetingSize = sizeof kSyncGreeting - 1;
// The moment a device needs after the synchronisation service was stopped.
constexpr std::uint32_t kServiceStopSettleMs = 100;

bool StartsWithGreeting(const std::uint8_t* data, std::size_t length) {
  if (length < kSyncGreetingSize) return false;
  for (std::size_t i = 0; i < kSyncGreetingSize; ++i)
    if (std::toupper(data[i]) != kSyncGreeting[i]) return false;
  return true;
}

// The length of the complete part of `data`: up to four bytes after the last
// ETX when that many follow it, else nothing. Frames hold no ETX of their
// own, so whatever follows the last one is an unfinished frame.
std::size_t CompletePart(const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = length; i-- > 0;)
    if (data[i] == kEtx) return length - (i + 1) >= kFrameTail ? i + 1 + kFrameTail : 0;
  return 0;
}

// For a read that filled the whole buffer: the end of the last frame that is
// complete in it, even when a later ETX has fewer than four bytes after it.
// The carry of such a read would fill the buffer and be dropped, and the
// whole frames before its unfinished one with it.
std::size_t LastWholeFrameEnd(const std::uint8_t* data, std::size_t length) {
  if (length <= kFrameTail) return 0;
  for (std::size_t i = length - kFrameTail; i-- > 0;)
    if (data[i] == kEtx) return i + 1 + kFrameTail;
  return 0;
}

class UsbDeviceLinks : public DeviceLinks {
 public:
  explicit UsbDeviceLinks(std::unique_ptr<LinkIo> io) : io_(std::move(io)) {}

  void UseSync(LinkSync* sync) override { sync_ = sync ? sync : &absent_sync_; }

  void OpenPresentDevices() override {
    for (const PresentDevice& device : io_->PresentDevices()) OpenDeviceLink(device.path, device.kind);
  }

  bool OpenDeviceLink(const std::u16string& path, DeviceKind kind) override {
    if (kind != DeviceKind::sync_serial && kind != DeviceKind::com_port) return false;
    SerialHandles::Node* node = links_.FindPath(path);
    if (!node) {
      SerialHandle link;
      link.path = path;
      link.kind = kind;
      if (const DeviceProfile* profile = FindDeviceProfile(path, kind)) {
        link.writeChunk = profile->writeChunk;
        link.chunkDelayMs = profile->chunkDelayMs;
      } else if (kind == DeviceKind::com_port) {
        // Only the listed models are our terminals; any other COM port
        // belongs to someone else.
        return false;
      }
      node = links_.Append(std::move(link));
    }
    return Open(node->payload);
  }

  void CloseDeviceLink(const std::u16string& path) override {
    if (SerialHandles::Node* node = links_.FindPath(path)) links_.remove(node);
  }

  void ReopenDeviceLinks(DeviceKind kind) override {
    for (SerialHandles::Node* node = links_.head(); node; node = node->next)
      if (node->payload.kind == kind) Open(node->payload);
  }

  void CloseAllDeviceLinks() override {
    while (!links_.empty()) links_.remove(links_.head());
    if (sync_->SyncStoppedByQorUsb()) sync_->GiveBackToSync();
  }

  std::vector<platform::WaitHandle> OpenLinkHandles() override {
    std::vector<platform::WaitHandle> handles;
    for (SerialHandles::Node* node = links_.head(); node; node = node->next)
      if (node->payload.open()) handles.push_back(node->payload.channel->ReadyHandle());
    return handles;
  }

  bool ReadDeviceLink(platform::WaitHandle handle, std::uint8_t* buffer, std::size_t size,
                      std::size_t* length) override {
    *length = 0;
    SerialHandles::Node* node = links_.FindReady(handle);
    if (!node) return false;
    SerialHandle& link = node->payload;

    // The carry always fits what is kept of a read.
    std::size_t room = std::min(size, kCarrySize);
    // A carry that fills the whole buffer holds no complete frame and can
    // never end in one that fits: it is dropped, so that the link takes new
    // bytes again instead of being woken for ever by bytes it cannot read.
    if (link.carryCount >= room) link.carryCount = 0;
    std::copy_n(link.carry.data(), link.carryCount, buffer);
    LinkRead read = link.channel->Read(buffer + link.carryCount, room - link.carryCount);
    if (read.aborted) {
      // Closed until the device is opened again; the bytes held are lost
      // with it.
      Close(link);
      return true;
    }
    std::size_t filled = link.carryCount + read.count;

    if (link.kind == DeviceKind::sync_serial && StartsWithGreeting(buffer, filled)) {
      link.channel->SetDtr(false);
      if (sync_->TakeOverFromSync()) io_->Pause(kServiceStopSettleMs);
      Close(link);
      sync_->GiveBackToSync();
      *length = read.count;
      return true;
    }

    if (read.count == 0) return true;  // the carry stays as it was
    std::size_t complete = CompletePart(buffer, filled);
    if (complete == 0 && filled == room) complete = LastWholeFrameEnd(buffer, filled);
    link.carryCount = filled - complete;
    std::copy(buffer + complete, buffer + filled, link.carry.data());
    *length = complete;
    return true;
  }

  void WriteAllDeviceLinks(const std::uint8_t* data, std::size_t length) override {
    if (length == 0) return;
    for (SerialHandles::Node* node = links_.head(); node; node = node->next) {
      SerialHandle& link = node->payload;
      if (!link.open()) continue;
      if (link.writeChunk == 0) {
        link.channel->Write(data, length);
        continue;
      }
      for (std::size_t offset = 0; offset < length;) {
        std::size_t piece = std::min<std::size_t>(link.writeChunk, length - offset);
        link.channel->Write(data + offset, piece);
        offset += piece;
        if (offset < length && link.chunkDelayMs != 0) io_->Pause(link.chunkDelayMs);
      }
    }
  }

 private:
  // The profile of the device at `path`: SyncSerial and ComPort devices only.
  const DeviceProfile* FindDeviceProfile(const std::u16string& path, DeviceKind kind) {
    DeviceDescription description;
    if (!io_->DescribeDevice(path, kind, &description)) return nullptr;
    return MatchDeviceProfile(description.hardwareIds, description.busDescription);
  }

  // Opens a closed link; true when the link is open afterwards.
  bool Open(SerialHandle& link) {
    if (link.open()) return true;
    OpenFailure failure = OpenFailure::none;
    std::unique_ptr<LinkChannel> channel = io_->Open(link.path, &failure);
    if (!channel && link.kind == DeviceKind::sync_serial) {
      if (failure == OpenFailure::not_found) {
        // Present but not reachable: restarted, it arrives anew and is
        // opened then.
        io_->RestartDevice(link.path);
        return false;
      }
      if (failure == OpenFailure::access_denied) {
        // Synchronisation holds it: while it serves a device the port is
        // its; otherwise it is taken from it.
        if (sync_->IsSyncDeviceConnected()) return false;
        sync_->TakeOverFromSync();
        channel = io_->Open(link.path, &failure);
      }
    }
    if (!channel) return false;
    if (link.kind == DeviceKind::sync_serial) channel->SetDtr(true);
    link.carryCount = 0;
    link.channel = std::move(channel);
    return true;
  }

  static void Close(SerialHandle& link) {
    link.channel.reset();
    link.carryCount = 0;
  }

  std::unique_ptr<LinkIo> io_;
  LinkSync absent_sync_;
  LinkSync* sync_ = &absent_sync_;
  SerialHandles links_;
};

}  // namespace

std::unique_ptr<DeviceLinks> MakeDeviceLinksOver(std::unique_ptr<LinkIo> io) {
  return std::make_unique<UsbDeviceLinks>(std::move(io));
}

std::unique_ptr<DeviceLinks> MakeDeviceLinks() { return MakeDeviceLinksOver(MakeLinkIo()); }

}  // namespace qor::usb
