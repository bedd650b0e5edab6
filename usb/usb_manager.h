#pragma once
// The USB manager's lifecycle and its worker: what Start and Stop do, in
// which order, and the one worker thread that does all relaying.
//
// Start opens the relay's sockets, looks for the device network adapter,
// runs the driver installer over the shared driver folder, makes the event
// window on its own thread (win32) or opens the device monitor (native),
// starts watching address changes, opens the TCP listener and starts the
// worker, which sets up the desktop synchronisation control, opens the
// present device links and then waits, with no time limit, on (in this
// order) the stop event, the terminal and loopback sockets, every open
// device link, the TCP listener and client, the device notice event, the
// device monitor, the address change handle and the sync event, besides its
// own thread queue. The wait set is rebuilt before every wait, as the
// sources come and go.
//
// The device monitor comes after the notice event, so a notice it raised is
// acted on before the next announcement is read: a burst of announcements
// (a device with several interfaces) loses none of them to the one slot.
//
// Everything the worker touches lives in a session that the worker shares:
// a Stop that gives up waiting for the worker (it may be blocked in a device
// read) lets it go with its session, which ends with the worker, so that no
// socket is closed under a worker that still uses it.
//
// Start, Stop and PostDeviceNotice may come from any thread but not at once;
// Stop must come from the thread that called Start, which owns the event
// window (the link server calls both from one thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event.h"
#include "usb/device_adapter.h"
#include "usb/device_links.h"
#include "usb/device_monitor.h"
#include "usb/device_notice_slot.h"
#include "usb/event_window.h"
#include "usb/relay.h"
#include "usb/sync_control.h"

namespace qor::usb {

// How long Start waits for the worker to be ready and Stop for it to end.
constexpr std::uint32_t kWorkerWaitMs = 10000;
// Start's result for a mode that is neither "UDPLAN" nor "UDPWAN".
constexpr std::int32_t kInvalidMode = 87;

// The platform pieces the manager drives, made afresh for every Start.
struct ManagerParts {
  std::function<std::unique_ptr<SyncControl>()> sync = MakeSyncControl;
  std::function<std::unique_ptr<DeviceAdapter>()> adapter = MakeDeviceAdapter;
  std::function<std::unique_ptr<DeviceLinks>()> links = MakeDeviceLinks;
  // The sources of device notices: the event window on the thread that
  // calls Start (win32), the monitor the worker waits on (native).
  std::function<std::unique_ptr<EventWindow>(NoticePoster)> event_window = MakeEventWindow;
  std::function<std::unique_ptr<DeviceMonitor>()> monitor = MakeDeviceMonitor;
  // The driver installer over the shared driver folder.
  std::function<void()> install_drivers;
};

class UsbManager {
 public:
  explicit UsbManager(ManagerParts parts = {});
  ~UsbManager();
  UsbManager(const UsbManager&) = delete;
  UsbManager& operator=(const UsbManager&) = delete;

  // 0 started; 87 the mode is neither text; -1 already started, the terminal
  // port could not be bound, or the worker was not ready within 10000 ms
  // (the manager is then started nevertheless).
  std::int32_t Start(const char* mode, std::int32_t terminal_port, std::int32_t server_port);
  // -1 not started; 1 the worker ended within 10000 ms; 0 otherwise. The
  // close-down runs in full in every started case.
  std::int32_t Stop();
  // As Stop, for an unload that may not wait for a thread to end (the
  // Windows loader lock): the worker is told to stop and waited for until
  // its last step, then let go.
  std::int32_t StopUnjoined();

  bool started() const { return started_; }

  // A device arrived or left (the event window, or the native device
  // monitor): handed to the worker through the one notice slot.
  void PostDeviceNotice(const DeviceNotice& notice);

  struct Session;

 private:
  std::int32_t StopWith(bool may_join);

  ManagerParts parts_;
  bool started_ = false;
  std::shared_ptr<Session> session_;
  std::unique_ptr<EventWindow> event_window_;
  std::thread worker_;
};

}  // namespace qor::usb
