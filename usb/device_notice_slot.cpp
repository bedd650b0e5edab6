/*
 * Post overwrites the single slot under the lock, cutting its text to kNoticeTextMax, and sets the
 * event only after the lock is released.
 */
#include "usb/device_notice_slot.h"

namespace qor::usb {

void DeviceNoticeSlot::Post(const DeviceNotice& notice) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    notice_ = notice;
    if (notice_.text.size() > kNoticeTextMax) notice_.text.resize(kNoticeTextMax);
    fresh_ = true;
  }
  event_.set();
}

bool DeviceNoticeSlot::Take(DeviceNotice* notice) {
  // Reset before locking, so a notice posted after this point always leaves the event set for it.
  event_.reset();
  std::lock_guard<std::mutex> hold(lock_);
  if (!fresh_) return false;
  *notice = notice_;
  fresh_ = false;
  return true;
}

}  // namespace qor::usb
