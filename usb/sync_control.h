#pragma once
// What QorUsb asks of the desktop synchronisation software of Windows Mobile
// (the program and service that claim cradle terminals for synchronising):
// set up the control and end it, tell when the software's device connection
// changed, stop the software to free a device and start it again to hand
// the device back, and free the terminal UDP port from a service that holds
// it.
//
// The control is reached through this narrow interface so that the worker
// does not depend on the software being there. MakeSyncControl gives the
// platform's control. Where the software does not exist (native, and any PC
// without it) the results are those of absent software, which are also the
// defaults below: no connection events (no change event), no change ever
// taken, no device connected, the software neither stopped nor started, and
// the port never released.
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "usb/link_sync.h"

namespace qor::usb {

// What the device links ask of it (LinkSync: whether the software holds a
// device, taking devices from it and handing them back) is part of it.
class SyncControl : public LinkSync {
 public:

  // At the start and the end of the worker, on the worker thread. Begin sets
  // the software's guest-only and connect-type settings and listens to its
  // connection events; End stops listening and restores what Begin changed.
  virtual void BeginSyncControl() = 0;
  virtual void EndSyncControl() = 0;
  // Set once per change of the software's device connection; null while
  // there is no connection event source.
  virtual platform::Event* SyncEvent() = 0;
  // True when a change was taken; `no_device_connected` then tells whether
  // the software reports no device connected any more.
  virtual bool TakeSyncChange(bool* no_device_connected) = 0;
  // Restarts the service that holds a UDP port of 5001..5032; true when the
  // port should now be free. Runs on the thread that calls Start.
  virtual bool ReleaseUdpPort(std::uint16_t port) = 0;

  // Closes the software's manager program (the owner of its "DccMan"
  // window) and remembers which program it was; true when it ended.
  virtual bool StopSyncManager() { return false; }
  // Starts the remembered manager program again; true when it started.
  virtual bool StartSyncManager() { return false; }
  // TakeOverFromSync (LinkSync) closes the manager program, or else stops
  // the connection service; GiveBackToSync starts the one or the other again.
  // Called from another thread while the library unloads, before the worker
  // is told to stop: EndSyncControl then leaves the thread's COM apartment
  // joined. Leaving it would unload the software's in-process servers, which
  // waits for the loader lock that the unloading thread holds.
  virtual void KeepApartmentAtEnd() {}
};

std::unique_ptr<SyncControl> MakeSyncControl();

}  // namespace qor::usb
