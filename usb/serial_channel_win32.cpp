// A device link over a serial line on win32.
//
// The line is raw: binary, eight data bits, no parity checks, no flow
// control by characters, and errors do not stop reads (the speed is left as
// the driver has it; USB lines ignore it). Reads take what has arrived
// without waiting. A write the device does not take within five seconds
// is ended by the driver, so that a stalled device cannot hold the worker.
//
// Readiness is a comm event wait for received characters (EV_RXCHAR)
// completing into the channel's manual-reset event. That event is kept set
// while bytes wait in the input queue, as the channel's contract asks,
// whether or not they arrived after the wait started. A wait that fails
// (the system aborts it when the device leaves or its driver lets go) makes
// the next read report the line as failed.
#include <algorithm>

#include "platform/win32/windows_support.h"
#include "usb/link_channels_win32.h"

namespace qor::usb {

namespace {

class SerialChannel : public LinkChannel {
 public:
  explicit SerialChannel(platform::win32::ScopedHandle line)
      : line_(std::move(line)),
        ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        transfer_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~SerialChannel() override;
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  bool SetUp();

  platform::WaitHandle ReadyHandle() const override { return reinterpret_cast<platform::WaitHandle>(ready_.get()); }
  LinkRead Read(std::uint8_t* buffer, std::size_t size) override;
  void Write(const std::uint8_t* data, std::size_t length) override;
  bool SetDtr(bool raised) override { return EscapeCommFunction(line_.get(), raised ? SETDTR : CLRDTR) != FALSE; }

 private:
  enum class WaitState { pending, finished, failed };

  void Arm();
  WaitState Wait();
  bool Queued(DWORD* count);
  void KeepReadyWhileBytesWait();
  // Waits for the end of an overlapped transfer that ReadFile or WriteFile
  // started (`started`, their result); the count of bytes moved.
  DWORD Finish(BOOL started, OVERLAPPED* overlapped);

  platform::win32::ScopedHandle line_;
  platform::win32::ScopedHandle ready_;
  platform::win32::ScopedHandle transfer_;
  OVERLAPPED wait_overlapped_ = {};
  DWORD events_ = 0;  // filled by the comm event wait
  bool waiting_ = false;
  bool failed_ = false;
};

bool SerialChannel::SetUp() {
  if (!ready_ || !transfer_) return false;
  DCB line = {};
  line.DCBlength = sizeof line;
  if (GetCommState(line_.get(), &line)) {
    line.fBinary = TRUE;
    line.fParity = FALSE;
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fNull = FALSE;
    line.fAbortOnError = FALSE;
    // No hardware flow control left over from the port's last user: a
    // terminal that never raises CTS or DSR would stall every write.
    line.fOutxCtsFlow = FALSE;
    line.fOutxDsrFlow = FALSE;
    line.fDsrSensitivity = FALSE;
    line.fRtsControl = RTS_CONTROL_ENABLE;
    // A line that refuses some of these still carries bytes.
    SetCommState(line_.get(), &line);
  }
  COMMTIMEOUTS timeouts = {};
  timeouts.ReadIntervalTimeout = MAXDWORD;  // with zero totals: take what has arrived
  timeouts.WriteTotalTimeoutConstant = kLinkWriteStallMs;
  SetCommTimeouts(line_.get(), &timeouts);
  if (!SetCommMask(line_.get(), EV_RXCHAR)) return false;
  Arm();
  KeepReadyWhileBytesWait();
  return true;
}

SerialChannel::~SerialChannel() {
  if (waiting_) {
    // The system writes the wait's result into this object: it must have
    // ended before the object goes. A cleared event mask ends the wait
    // whichever thread started it; CancelIo ends what this thread started.
    // The event may have been set by hand (bytes still queued): reset, it
    // is set again only by the wait's own completion, which the final call
    // then waits for.
    ResetEvent(ready_.get());
    SetCommMask(line_.get(), 0);
    CancelIo(line_.get());
    DWORD ignored = 0;
    GetOverlappedResult(line_.get(), &wait_overlapped_, &ignored, TRUE);
  }
}

void SerialChannel::Arm() {
  ResetEvent(ready_.get());
  wait_overlapped_ = {};
  wait_overlapped_.hEvent = ready_.get();
  events_ = 0;
  waiting_ = true;
  // Completed at once, the wait has set the event itself.
  if (WaitCommEvent(line_.get(), &events_, &wait_overlapped_) || GetLastError() == ERROR_IO_PENDING) return;
  waiting_ = false;
  failed_ = true;
  SetEvent(ready_.get());
}

SerialChannel::WaitState SerialChannel::Wait() {
  if (!waiting_) return failed_ ? WaitState::failed : WaitState::finished;
  DWORD ignored = 0;
  if (GetOverlappedResult(line_.get(), &wait_overlapped_, &ignored, FALSE)) {
    waiting_ = false;
    return WaitState::finished;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) return WaitState::pending;
  waiting_ = false;
  failed_ = true;
  return WaitState::failed;
}

bool SerialChannel::Queued(DWORD* count) {
  DWORD errors = 0;
  COMSTAT status = {};
  if (!ClearCommError(line_.get(), &errors, &status)) return false;
  *count = status.cbInQue;
  return true;
}

void SerialChannel::KeepReadyWhileBytesWait() {
  DWORD queued = 0;
  if (Queued(&queued) && queued > 0) {
    SetEvent(ready_.get());
    return;
  }
  if (Wait() != WaitState::pending) return;  // the event is set already
  ResetEvent(ready_.get());
  // A wait that ended just before the reset must not go unseen.
  if (Wait() != WaitState::pending) SetEvent(ready_.get());
}

DWORD SerialChannel::Finish(BOOL started, OVERLAPPED* overlapped) {
  DWORD moved = 0;
  if (!started && GetLastError() != ERROR_IO_PENDING) return 0;
  GetOverlappedResult(line_.get(), overlapped, &moved, TRUE);
  return moved;
}

LinkRead SerialChannel::Read(std::uint8_t* buffer, std::size_t size) {
  WaitState state = Wait();
  DWORD queued = 0;
  if (state == WaitState::failed || !Queued(&queued)) {
    failed_ = true;
    return {true, 0};
  }
  DWORD count = static_cast<DWORD>(std::min<std::size_t>(queued, size));
  DWORD got = 0;
  if (count > 0) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = transfer_.get();
    ResetEvent(transfer_.get());
    got = Finish(ReadFile(line_.get(), buffer, count, nullptr, &overlapped), &overlapped);
  }
  if (state == WaitState::finished) Arm();
  KeepReadyWhileBytesWait();
  return {false, got};
}

void SerialChannel::Write(const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, MAXDWORD));
    OVERLAPPED overlapped = {};
    overlapped.hEvent = transfer_.get();
    ResetEvent(transfer_.get());
    DWORD written = Finish(WriteFile(line_.get(), data, piece, nullptr, &overlapped), &overlapped);
    // A line that takes nothing more (it stalled or failed) is given up on.
    if (written == 0) return;
    data += written;
    length -= written;
  }
}

}  // namespace

std::unique_ptr<LinkChannel> MakeSerialChannel(platform::win32::ScopedHandle line) {
  auto channel = std::make_unique<SerialChannel>(std::move(line));
  if (!channel->SetUp()) return nullptr;
  return channel;
}

}  // namespace qor::usb
