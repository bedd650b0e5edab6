#pragma once
// One device notice handed from the thread that sees device changes to the
// worker: one slot, not a queue, so a newer notice replaces one the worker
// has not taken yet.
//
// The slot is guarded by a lock, held only to copy a notice in or out; the
// event (manual-reset, for the worker's wait set) is set after a notice was
// written and reset when it is taken. A notice is taken once: a wake-up
// that finds the slot already taken (the event was set again while the
// worker was copying) takes nothing.
#include <mutex>

#include "platform/event.h"
#include "usb/device_kind.h"

namespace qor::usb {

class DeviceNoticeSlot {
 public:
  DeviceNoticeSlot() : event_(true, false) {}

  // Any thread.
  void Post(const DeviceNotice& notice);
  // The worker: true with the newest notice when there is one not yet taken.
  bool Take(DeviceNotice* notice);

  platform::Event& event() { return event_; }

 private:
  std::mutex lock_;
  DeviceNotice notice_;
  bool fresh_ = false;
  platform::Event event_;
};

}  // namespace qor::usb
