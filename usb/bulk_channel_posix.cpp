#include <fcntl.h>
#include <libusb.h>
#include <linux/usbdevice_fs.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "usb/bulk_channel.h"

namespace qor::usb {

namespace {

constexpr unsigned kControlTimeoutMs = 1000;
// The size of the pending IN transfer. A multiple of every bulk packet size
// (8 to 1024 bytes), so that a transfer never ends inside a packet.
constexpr int kInTransferSize = 16384;
// While the worker has not taken this much, no further IN transfer is
// started: the device waits (its bytes stay in its own buffer, NAKed)
// instead of the link holding ever more.
constexpr std::size_t kHeldLimit = 65536;
// A pause before the event thread tries libusb again after a failed round,
// so that a context that keeps failing does not spin.
constexpr auto kEventRetry = std::chrono::milliseconds(100);

constexpr std::uint8_t kClassInterfaceRequest = 0x21;  // host to device, class, interface
constexpr std::uint8_t kSetControlLineState = 0x22;

OpenFailure FailureOfErrno(int error) {
  if (error == ENOENT || error == ENODEV || error == ENXIO) return OpenFailure::not_found;
  if (error == EACCES || error == EPERM || error == EBUSY) return OpenFailure::access_denied;
  return OpenFailure::other;
}

OpenFailure FailureOfLibusb(int error) {
  switch (error) {
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return OpenFailure::not_found;
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_BUSY:
      return OpenFailure::access_denied;
    default:
      return OpenFailure::other;
  }
}

class BulkChannel : public LinkChannel {
 public:
  // Takes the usbfs descriptor `usbfs`, the context and the handle wrapped
  // around it, with `interfaceNumber` claimed.
  BulkChannel(int usbfs, libusb_context* context, libusb_device_handle* handle, std::uint8_t interfaceNumber,
              const BulkPipes& pipes, int ready, libusb_transfer* in)
      : usbfs_(usbfs),
        context_(context),
        handle_(handle),
        interface_(interfaceNumber),
        pipes_(pipes),
        ready_(ready),
        in_(in),
        inBuffer_(kInTransferSize) {
    libusb_fill_bulk_transfer(in_, handle_, pipes_.in, inBuffer_.data(), kInTransferSize, &BulkChannel::InDone, this,
                              0);
    events_ = std::thread([this] { RunEvents(); });
    std::lock_guard<std::mutex> lock(mutex_);
    SubmitIn();
  }

  ~BulkChannel() override {
    bool pending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      pending = inPending_;
    }
    // Cancelled outside the lock: the transfer's completion takes it on the
    // event thread. A transfer that completed meanwhile is not started again
    // (stopping_), and cancelling it is harmless.
    if (pending) libusb_cancel_transfer(in_);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.wait(lock, [this] { return !inPending_; });
    }
    stopEvents_ = true;
    idle_.notify_all();
    libusb_interrupt_event_handler(context_);
    events_.join();
    libusb_free_transfer(in_);
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    libusb_exit(context_);
    // libusb leaves a wrapped descriptor to its owner.
    ::close(usbfs_);
    ::close(ready_);
  }
  BulkChannel(const BulkChannel&) = delete;
  BulkChannel& operator=(const BulkChannel&) = delete;

  platform::WaitHandle ReadyHandle() const override { return static_cast<platform::WaitHandle>(ready_); }

  LinkRead Read(std::uint8_t* buffer, std::size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = std::min(size, held_.size());
    std::copy(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count), buffer);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
    // What was held is delivered before the failure is: bytes that came
    // before the device left are still the terminal's.
    if (held_.empty() && !failed_) ClearReady();
    if (!inPending_ && !failed_ && !stopping_ && held_.size() < kHeldLimit) SubmitIn();
    if (count > 0) return {false, count};
    if (failed_) return {true, 0};
    return {};
  }

  void Write(const std::uint8_t* data, std::size_t length) override {
    while (length > 0) {
      int piece = static_cast<int>(std::min<std::size_t>(length, INT_MAX / 2));
      int sent = 0;
      // libusb takes the bytes of an OUT transfer as writable memory but
      // only reads them.
      int result =
          libusb_bulk_transfer(handle_, pipes_.out, const_cast<std::uint8_t*>(data), piece, &sent, kLinkWriteStallMs);
      if (sent > 0) {
        data += sent;
        length -= static_cast<std::size_t>(sent);
      }
      if (result != 0) return;
    }
  }

  bool SetDtr(bool raised) override {
    // The request goes to the claimed interface: usbfs refuses a request to
    // an interface that is not ours.
    return libusb_control_transfer(handle_, kClassInterfaceRequest, kSetControlLineState, raised ? 1 : 0, interface_,
                                   nullptr, 0, kControlTimeoutMs) >= 0;
  }

 private:
  static void LIBUSB_CALL InDone(libusb_transfer* transfer) {
    static_cast<BulkChannel*>(transfer->user_data)->TakeIn(transfer);
  }

  // On the event thread (or in a write's wait for its own transfer, which
  // also runs libusb's events): the pending IN transfer completed.
  void TakeIn(libusb_transfer* transfer) {
    std::lock_guard<std::mutex> lock(mutex_);
    inPending_ = false;
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED:
        held_.insert(held_.end(), transfer->buffer, transfer->buffer + transfer->actual_length);
        break;
      case LIBUSB_TRANSFER_CANCELLED:
        break;
      default:
        // The device left (NO_DEVICE), the pipe stalled or the transfer
        // failed: the link must close until the device comes again.
        failed_ = true;
        break;
    }
    if (!failed_ && !stopping_ && held_.size() < kHeldLimit) SubmitIn();
    if (!held_.empty() || failed_) SetReady();
    idle_.notify_all();
  }

  // Under mutex_.
  void SubmitIn() {
    if (libusb_submit_transfer(in_) == 0) {
      inPending_ = true;
      return;
    }
    failed_ = true;
    SetReady();
  }

  void SetReady() {
    std::uint64_t one = 1;
    ssize_t written = ::write(ready_, &one, sizeof one);
    (void)written;  // a counter that is full is readable already
  }

  void ClearReady() {
    std::uint64_t count;
    ssize_t taken = ::read(ready_, &count, sizeof count);
    (void)taken;  // nothing to take (EAGAIN) is the same as taken
  }

  void RunEvents() {
    while (!stopEvents_) {
      int result = libusb_handle_events(context_);
      if (result == 0 || result == LIBUSB_ERROR_INTERRUPTED) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      idle_.wait_for(lock, kEventRetry, [this] { return stopEvents_.load(); });
    }
  }

  const int usbfs_;
  libusb_context* const context_;
  libusb_device_handle* const handle_;
  const std::uint8_t interface_;
  const BulkPipes pipes_;
  const int ready_;  // eventfd: readable while bytes are held or the link failed
  libusb_transfer* const in_;
  std::vector<std::uint8_t> inBuffer_;
  std::thread events_;
  std::atomic<bool> stopEvents_{false};

  std::mutex mutex_;
  std::condition_variable idle_;    // the IN transfer is no longer pending
  std::vector<std::uint8_t> held_;  // arrived, not yet read
  bool inPending_ = false;
  bool failed_ = false;
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<LinkChannel> OpenBulkChannel(const std::string& node, std::uint8_t interfaceNumber,
                                             const BulkPipes& pipes, OpenFailure* failure) {
  int usbfs = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (usbfs < 0) {
    *failure = FailureOfErrno(errno);
    return nullptr;
  }
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) {
    ::close(usbfs);
    *failure = OpenFailure::other;
    return nullptr;
  }
  libusb_device_handle* handle = nullptr;
  int result = libusb_wrap_sys_device(context, static_cast<intptr_t>(usbfs), &handle);
  if (result == 0) {
    result = libusb_claim_interface(handle, interfaceNumber);
    if (result != 0) libusb_close(handle);
  }
  int ready = result == 0 ? ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC) : -1;
  libusb_transfer* in = ready >= 0 ? libusb_alloc_transfer(0) : nullptr;
  if (!in) {
    *failure = result != 0 ? FailureOfLibusb(result) : OpenFailure::other;
    if (result == 0) {
      if (ready >= 0) ::close(ready);
      libusb_release_interface(handle, interfaceNumber);
      libusb_close(handle);
    }
    libusb_exit(context);
    ::close(usbfs);
    return nullptr;
  }
  // A pipe left halted by an earlier user would refuse every transfer;
  // clearing it also starts its data toggle afresh. Its result does not
  // decide the opening.
  libusb_clear_halt(handle, pipes.in);
  *failure = OpenFailure::none;
  return std::make_unique<BulkChannel>(usbfs, context, handle, interfaceNumber, pipes, ready, in);
}

bool ResetUsbDevice(const std::string& node) {
  int usbfs = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (usbfs < 0) return false;
  bool reset = ::ioctl(usbfs, USBDEVFS_RESET, 0) == 0;
  ::close(usbfs);
  return reset;
}

}  // namespace qor::usb
