// Any bytes a cradle terminal sends, in any split over reads: what the link
// hands on is whole frames only (each ending four bytes after an ETX), never
// more than the buffer, and the reads go on after any input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "usb/device_links.h"
#include "usb/frame_cutter.h"
#include "usb/link_io.h"

using namespace qor::usb;

namespace {

constexpr qor::platform::WaitHandle kHandle = 7;

// One device whose reads give the fuzzer's pieces in turn.
class PieceChannel : public LinkChannel {
 public:
  explicit PieceChannel(std::vector<std::string>& pieces) : pieces_(pieces) {}
  qor::platform::WaitHandle ReadyHandle() const override { return kHandle; }
  LinkRead Read(std::uint8_t* buffer, std::size_t size) override {
    if (pieces_.empty()) return {};
    std::string& next = pieces_.front();
    std::size_t count = std::min(size, next.size());
    std::copy_n(next.data(), count, buffer);
    next.erase(0, count);
    if (next.empty()) pieces_.erase(pieces_.begin());
    return {false, count};
  }
  void Write(const std::uint8_t*, std::size_t) override {}
  bool SetDtr(bool) override { return true; }

 private:
  std::vector<std::string>& pieces_;
};

class OneDevice : public LinkIo {
 public:
  OneDevice(DeviceKind kind, std::vector<std::string>& pieces) : kind_(kind), pieces_(pieces) {}
  std::vector<PresentDevice> PresentDevices() override { return {{u"LINE", kind_}}; }
  bool DescribeDevice(const std::u16string&, DeviceKind kind, DeviceDescription* description) override {
    if (kind != kind_) return false;
    *description = {};
    return true;
  }
  std::unique_ptr<LinkChannel> Open(const std::u16string&, OpenFailure*) override {
    return std::make_unique<PieceChannel>(pieces_);
  }
  bool RestartDevice(const std::u16string&) override { return false; }
  void Pause(std::uint32_t) override {}

 private:
  DeviceKind kind_;
  std::vector<std::string>& pieces_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte: the kind of line, and the size of every read.
  DeviceKind kind = (data[0] & 1) ? DeviceKind::sync_serial : DeviceKind::com_port;
  std::size_t piece = 1 + (data[0] >> 1) * 61;
  std::vector<std::string> pieces;
  for (std::size_t at = 1; at < size; at += piece)
    pieces.emplace_back(reinterpret_cast<const char*>(data + at), std::min(piece, size - at));

  auto links = MakeDeviceLinksOver(std::make_unique<OneDevice>(kind, pieces));
  if (!links->OpenDeviceLink(u"LINE", kind)) return 0;
  std::vector<std::uint8_t> buffer(6169);
  for (int reads = 0; reads < 1000 && !pieces.empty(); ++reads) {
    std::size_t length = 0;
    if (!links->ReadDeviceLink(kHandle, buffer.data(), buffer.size(), &length)) break;
    if (length > buffer.size()) std::abort();
    // Whole frames only: what is handed on ends four bytes after an ETX.
    if (length > 0 && (length < 1 + kFrameTail || buffer[length - 1 - kFrameTail] != kEtx)) {
      // The greeting of a synchronisation client is handed on as it came.
      if (kind != DeviceKind::sync_serial) std::abort();
    }
  }
  links->CloseAllDeviceLinks();
  return 0;
}
