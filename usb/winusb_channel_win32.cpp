// A device link through WinUSB on win32, for a device whose driver offers
// no serial line: its first interface's bulk IN pipe carries what the
// terminal sends, its bulk OUT pipe what it is sent, and DTR is the USB CDC
// request SET_CONTROL_LINE_STATE.
//
// WinUSB is bound by name ("winusb.dll", loaded with the first WinUSB link;
// each function looked up at its first use and remembered), so that the
// library loads where WinUSB is not installed; a function that cannot be
// found makes its call fail.
//
// Readiness is a read of one packet kept pending on the IN pipe, completing
// into the channel's manual-reset event: a transfer the size of the pipe's
// largest packet ends with every packet the device sends, so arriving bytes
// wake the worker at once and a read never waits for more. What a read does
// not take stays for the next one, and the event stays set meanwhile. A
// transfer that fails (the device left) makes the next read report the line
// as failed.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <winusb.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "usb/link_channels_win32.h"

namespace qor::usb {

namespace {

// USB CDC: class request to an interface; SET_CONTROL_LINE_STATE, bit 0 DTR.
constexpr UCHAR kClassInterfaceRequest = 0x21;
constexpr UCHAR kSetControlLineState = 0x22;
constexpr ULONG kDeviceSpeedQuery = 1;  // DEVICE_SPEED

// WinUSB's functions, bound by name.
class WinUsbLibrary {
 public:
  static WinUsbLibrary& Instance() {
    static WinUsbLibrary library;
    return library;
  }

  template <typename Function>
  Function Find(const char* name) {
    if (!module_) module_ = LoadLibraryW(L"winusb.dll");
    if (!module_) return nullptr;
    for (const Bound& bound : bound_)
      if (std::strcmp(bound.name, name) == 0) return reinterpret_cast<Function>(bound.address);
    FARPROC address = GetProcAddress(module_, name);
    if (address) bound_.push_back({name, address});
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  }

 private:
  struct Bound {
    const char* name;
    FARPROC address;
  };
  HMODULE module_ = nullptr;
  std::vector<Bound> bound_;
};

// Calls WinUSB's function `name`; false (with ERROR_PROC_NOT_FOUND) when it
// cannot be found.
#define QOR_WINUSB_CALL(name, ...)                                            \
  [&]() -> BOOL {                                                             \
    auto function = WinUsbLibrary::Instance().Find<decltype(&::name)>(#name); \
    if (!function) {                                                          \
      SetLastError(ERROR_PROC_NOT_FOUND);                                     \
      return FALSE;                                                           \
    }                                                                         \
    return function(__VA_ARGS__);                                             \
  }()

class WinUsbChannel : public LinkChannel {
 public:
  explicit WinUsbChannel(platform::win32::ScopedHandle file)
      : file_(std::move(file)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        transfer_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~WinUsbChannel() override;
  WinUsbChannel(const WinUsbChannel&) = delete;
  WinUsbChannel& operator=(const WinUsbChannel&) = delete;

  OpenFailure SetUp();

  platform::WaitHandle ReadyHandle() const override { return reinterpret_cast<platform::WaitHandle>(ready_.get()); }
  LinkRead Read(std::uint8_t* buffer, std::size_t size) override;
  void Write(const std::uint8_t* data, std::size_t length) override;
  bool SetDtr(bool raised) override;

 private:
  void StartRead();
  // True when the pending read has ended (successfully or not).
  bool ReadEnded();

  platform::win32::ScopedHandle file_;
  platform::win32::ScopedHandle ready_;
  platform::win32::ScopedHandle transfer_;
  WINUSB_INTERFACE_HANDLE usb_ = nullptr;
  UCHAR speed_ = 0;
  UCHAR in_pipe_ = 0;
  UCHAR out_pipe_ = 0;
  std::vector<std::uint8_t> packet_;  // the pending read's bytes
  std::size_t packet_count_ = 0;      // bytes of it not yet taken
  std::size_t packet_taken_ = 0;
  OVERLAPPED read_overlapped_ = {};
  bool reading_ = false;
  bool failed_ = false;
};

OpenFailure WinUsbChannel::SetUp() {
  if (!ready_ || !transfer_) return OpenFailure::other;
  if (!QOR_WINUSB_CALL(WinUsb_Initialize, file_.get(), &usb_)) {
    usb_ = nullptr;
    return OpenFailure::other;
  }
  ULONG speed_size = sizeof speed_;
  USB_INTERFACE_DESCRIPTOR interface_descriptor = {};
  if (!QOR_WINUSB_CALL(WinUsb_QueryDeviceInformation, usb_, kDeviceSpeedQuery, &speed_size, &speed_) ||
      !QOR_WINUSB_CALL(WinUsb_QueryInterfaceSettings, usb_, 0, &interface_descriptor))
    return OpenFailure::other;
  USHORT in_packet = 0;
  for (UCHAR index = 0; index < interface_descriptor.bNumEndpoints; ++index) {
    WINUSB_PIPE_INFORMATION pipe = {};
    if (!QOR_WINUSB_CALL(WinUsb_QueryPipe, usb_, 0, index, &pipe)) return OpenFailure::other;
    if (pipe.PipeType != UsbdPipeTypeBulk) continue;
    if (pipe.PipeId & 0x80) {
      in_pipe_ = pipe.PipeId;
      in_packet = pipe.MaximumPacketSize;
    } else {
      out_pipe_ = pipe.PipeId;
    }
  }
  // Without both directions the device cannot be a terminal's link.
  if (in_pipe_ == 0 || out_pipe_ == 0 || in_packet == 0) return OpenFailure::other;
  packet_.resize(in_packet);
  QOR_WINUSB_CALL(WinUsb_ResetPipe, usb_, in_pipe_);
  QOR_WINUSB_CALL(WinUsb_FlushPipe, usb_, out_pipe_);
  StartRead();
  return OpenFailure::none;
}

WinUsbChannel::~WinUsbChannel() {
  if (!usb_) return;
  QOR_WINUSB_CALL(WinUsb_AbortPipe, usb_, in_pipe_);
  QOR_WINUSB_CALL(WinUsb_AbortPipe, usb_, out_pipe_);
  if (reading_) {
    // The pending read writes into this object: it must have ended first.
    ULONG ignored = 0;
    QOR_WINUSB_CALL(WinUsb_GetOverlappedResult, usb_, &read_overlapped_, &ignored, TRUE);
  }
  QOR_WINUSB_CALL(WinUsb_Free, usb_);
}

void WinUsbChannel::StartRead() {
  ResetEvent(ready_.get());
  read_overlapped_ = {};
  read_overlapped_.hEvent = ready_.get();
  packet_count_ = packet_taken_ = 0;
  reading_ = true;
  if (QOR_WINUSB_CALL(WinUsb_ReadPipe, usb_, in_pipe_, packet_.data(), static_cast<ULONG>(packet_.size()), nullptr,
                      &read_overlapped_) ||
      GetLastError() == ERROR_IO_PENDING)
    return;
  reading_ = false;
  failed_ = true;
  SetEvent(ready_.get());
}

bool WinUsbChannel::ReadEnded() {
  if (!reading_) return true;
  ULONG got = 0;
  if (QOR_WINUSB_CALL(WinUsb_GetOverlappedResult, usb_, &read_overlapped_, &got, FALSE)) {
    reading_ = false;
    packet_count_ = std::min<std::size_t>(got, packet_.size());
    return true;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
  reading_ = false;
  failed_ = true;
  return true;
}

LinkRead WinUsbChannel::Read(std::uint8_t* buffer, std::size_t size) {
  if (!ReadEnded()) return {};
  if (failed_) return {true, 0};
  std::size_t count = std::min(size, packet_count_ - packet_taken_);
  std::copy_n(packet_.data() + packet_taken_, count, buffer);
  packet_taken_ += count;
  // While bytes of the packet are left the event stays set.
  if (packet_taken_ == packet_count_) StartRead();
  return {false, count};
}

void WinUsbChannel::Write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    ULONG piece = static_cast<ULONG>(std::min<std::size_t>(length, 0x7FFFFFFF));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = transfer_.get();
    ResetEvent(transfer_.get());
    if (!QOR_WINUSB_CALL(WinUsb_WritePipe, usb_, out_pipe_, const_cast<std::uint8_t*>(data), piece, nullptr,
                         &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
      return;
    bool stalled = WaitForSingleObject(transfer_.get(), kLinkWriteStallMs) != WAIT_OBJECT_0;
    if (stalled) QOR_WINUSB_CALL(WinUsb_AbortPipe, usb_, out_pipe_);
    ULONG written = 0;
    QOR_WINUSB_CALL(WinUsb_GetOverlappedResult, usb_, &overlapped, &written, TRUE);
    if (stalled || written == 0) return;
    data += written;
    length -= std::min<std::size_t>(written, length);
  }
}

bool WinUsbChannel::SetDtr(bool raised) {
  WINUSB_SETUP_PACKET request = {};
  request.RequestType = kClassInterfaceRequest;
  request.Request = kSetControlLineState;
  request.Value = raised ? 1 : 0;
  request.Index = 0;
  request.Length = 0;
  ULONG moved = 0;
  return QOR_WINUSB_CALL(WinUsb_ControlTransfer, usb_, request, nullptr, 0, &moved, nullptr) != FALSE;
}

}  // namespace

std::unique_ptr<LinkChannel> OpenWinUsbChannel(const std::u16string& path, OpenFailure* failure) {
  platform::win32::ScopedHandle file = OpenDevicePath(path, failure);
  if (!file) return nullptr;
  auto channel = std::make_unique<WinUsbChannel>(std::move(file));
  *failure = channel->SetUp();
  if (*failure != OpenFailure::none) return nullptr;
  return channel;
}

}  // namespace qor::usb
