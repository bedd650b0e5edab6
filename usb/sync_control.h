#pragma once
// What the worker asks of the desktop synchronisation control: set it up
// and end it, tell when the software's device connection changed, and free
// the terminal UDP port from a service that holds it.
//
// The control is reached through this narrow interface so that the worker
// does not depend on the software being there. MakeSyncControl gives the
// platform's control; where the software does not exist (native, and any
// PC without it) its results are those of absent software: no connection
// events (no change event), no change ever taken, and the port never
// released.
#include <cstdint>
#include <memory>

#include "platform/event.h"

namespace qor::usb {

class SyncControl {
 public:
  virtual ~SyncControl() = default;

  // At the start and the end of the worker, on the worker thread.
  virtual void BeginSyncControl() = 0;
  virtual void EndSyncControl() = 0;
  // Set once per change of the software's device connection; null while
  // there is no connection event source.
  virtual platform::Event* SyncEvent() = 0;
  // True when a change was taken; `no_device_connected` then tells whether
  // the software reports no device connected any more.
  virtual bool TakeSyncChange(bool* no_device_connected) = 0;
  // Restarts the service that holds a UDP port of 5001..5032; true when the
  // port should now be free.
  virtual bool ReleaseUdpPort(std::uint16_t port) = 0;
};

std::unique_ptr<SyncControl> MakeSyncControl();

}  // namespace qor::usb
