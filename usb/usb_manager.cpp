#include "usb/usb_manager.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "platform/thread_queue.h"
#include "platform/version.h"
#include "platform/wait_set.h"
#include "platform/window.h"
#include "usb/drivers/installer.h"

namespace qor::usb {

using platform::SocketHandle;
using platform::WaitHandle;
using platform::WaitSet;

struct UsbManager::Session {
  // The socket layer stays up as long as the session, which may outlive a
  // Stop that let its worker go.
  Session() { platform::start_sockets(); }
  ~Session() {
    relay.reset();
    platform::stop_sockets();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::unique_ptr<SyncControl> sync;
  std::unique_ptr<DeviceAdapter> adapter;
  std::unique_ptr<DeviceLinks> links;
  std::unique_ptr<Relay> relay;
  std::unique_ptr<DeviceMonitor> monitor;
  std::u16string adapter_id;
  DeviceNoticeSlot notices;
  platform::Event ready{false, false};
  platform::Event stop{false, false};
  // Set by the worker as its very last step, after it let go of the session:
  // shared, so that the worker can still set it then.
  std::shared_ptr<platform::Event> finished = std::make_shared<platform::Event>(true, false);
  std::atomic<bool> stopping{false};
  bool watching = false;

  void Work();
  void Serve(WaitSet& set, std::vector<std::uint8_t>& buffer);
  void ActOnNotice(const DeviceNotice& notice);
  void FollowAddressChange();
  void RefreshAdapterAddress();
  void FromLinkServer(const std::uint8_t* data, std::size_t length);
};

namespace {

bool SameTextIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// How long a worker whose wait failed pauses before it rebuilds the set and
// waits again (a source that went bad is then left out or fixed).
constexpr std::uint32_t kFailedWaitPauseMs = 10;

}  // namespace

void UsbManager::Session::RefreshAdapterAddress() {
  std::string address, mask;
  if (!adapter_id.empty() && adapter->ReadAdapterAddress(adapter_id, &address, &mask))
    relay->adapter().SetFromText(address, mask);
  else
    relay->adapter().Clear();
}

void UsbManager::Session::FollowAddressChange() {
  bool changed = false;
  if (!adapter->TakeAddressChange(&changed) || !changed) return;
  if (adapter_id.empty()) adapter->FindDeviceAdapter(&adapter_id);
  RefreshAdapterAddress();
}

void UsbManager::Session::FromLinkServer(const std::uint8_t* data, std::size_t length) {
  relay->BroadcastToSubnet(data, length);
  links->WriteAllDeviceLinks(data, length);
  relay->SendToTcpClient(data, length);
}

void UsbManager::Session::ActOnNotice(const DeviceNotice& notice) {
  switch (notice.kind) {
    case DeviceKind::driver_needed:
      // Later systems install drivers for new devices themselves.
      if (notice.arrived && platform::is_windows_major5()) InstallDriverFor(notice.text);
      break;
    case DeviceKind::sync_serial:
    case DeviceKind::com_port:
      if (notice.arrived)
        links->OpenDeviceLink(notice.text, notice.kind);
      else
        links->CloseDeviceLink(notice.text);
      break;
    case DeviceKind::net_adapter:
      if (notice.arrived) {
        if (adapter_id.empty()) adapter_id = notice.text;
      } else if (adapter_id == notice.text) {
        adapter_id.clear();
      }
      break;
    case DeviceKind::none:
      break;
  }
}

void UsbManager::Session::Work() {
  // The worker's own queue is made before it reports ready: making it
  // registers a thread-exit clean-up, which natively needs the lock that the
  // loader holds while it unloads the library. A worker still making its
  // queue could then not see the stop of an unload right after Start.
  platform::create_thread_queue();
  sync->BeginSyncControl();
  links->OpenPresentDevices();
  ready.set();
  WaitSet set(true);
  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  while (!stopping.load()) Serve(set, buffer);
  links->CloseAllDeviceLinks();
  sync->EndSyncControl();
}

// One wait and what woke it.
void UsbManager::Session::Serve(WaitSet& set, std::vector<std::uint8_t>& buffer) {
  enum class Source { stop_event, datagram, link, tcp, notice, device_monitor, address_change, sync_change };
  struct Entry {
    Source source;
    SocketHandle socket;
    WaitHandle handle;
  };
  std::vector<Entry> entries;
  set.clear();
  auto add = [&](int number, Source source, SocketHandle socket, WaitHandle handle) {
    if (number == WaitSet::refused) return;
    entries.resize(static_cast<std::size_t>(number) + 1);
    entries[static_cast<std::size_t>(number)] = {source, socket, handle};
  };
  auto add_socket = [&](Source source, SocketHandle socket) {
    if (socket != platform::invalid_socket) add(set.add_socket(socket), source, socket, platform::invalid_wait_handle);
  };
  add(set.add_event(stop), Source::stop_event, platform::invalid_socket, platform::invalid_wait_handle);
  add_socket(Source::datagram, relay->terminal_socket());
  add_socket(Source::datagram, relay->loopback_socket());
  // The sources after the links always keep their places; links that do not
  // fit wait out this round (see docs/qorusb.md).
  std::vector<WaitHandle> link_handles = links->OpenLinkHandles();
  int after_links = 6;
  int room = std::max(0, set.capacity() - set.size() - after_links);
  for (std::size_t i = 0; i < link_handles.size() && static_cast<int>(i) < room; ++i)
    add(set.add_handle(link_handles[i]), Source::link, platform::invalid_socket, link_handles[i]);
  add_socket(Source::tcp, relay->tcp_listener());
  add_socket(Source::tcp, relay->tcp_client());
  add(set.add_event(notices.event()), Source::notice, platform::invalid_socket, platform::invalid_wait_handle);
  if (monitor) add(set.add_handle(monitor->Handle()), Source::device_monitor, platform::invalid_socket, monitor->Handle());
  WaitHandle address_handle = adapter->AddressChangeHandle();
  if (address_handle != platform::invalid_wait_handle)
    add(set.add_handle(address_handle), Source::address_change, platform::invalid_socket, address_handle);
  if (platform::Event* sync_event = sync->SyncEvent())
    add(set.add_event(*sync_event), Source::sync_change, platform::invalid_socket, platform::invalid_wait_handle);

  int woke = set.wait(platform::wait_forever);
  // The sockets leave the set before they are used: the relay may close and
  // replace the TCP client while acting.
  set.clear();
  if (woke == WaitSet::thread_queue) {
    platform::Message message;
    if (platform::peek_message(message, true)) platform::dispatch_message(message);
    return;
  }
  if (woke < 0 || static_cast<std::size_t>(woke) >= entries.size()) {
    // Stop sets `stopping` before the event, so taking the event here loses
    // nothing.
    stop.wait(kFailedWaitPauseMs);
    return;
  }
  const Entry& entry = entries[static_cast<std::size_t>(woke)];
  std::uint8_t* data = buffer.data();
  switch (entry.source) {
    case Source::stop_event:
      stopping = true;
      break;
    case Source::datagram: {
      Relay::Received r = relay->ReceiveDatagram(entry.socket, data);
      if (!r.handled) break;
      if (r.from_device)
        relay->ForwardToServer(data, r.count);
      else
        FromLinkServer(data, r.count);
      break;
    }
    case Source::link: {
      std::size_t length = 0;
      if (links->ReadDeviceLink(entry.handle, data, buffer.size(), &length)) relay->ForwardToServer(data, length);
      break;
    }
    case Source::tcp: {
      Relay::Received r = relay->HandleTcpEvent(entry.socket, data, [this] { return stopping.load(); });
      if (r.handled) relay->ForwardToServer(data, r.count);
      break;
    }
    case Source::notice: {
      DeviceNotice notice;
      if (notices.Take(&notice)) ActOnNotice(notice);
      break;
    }
    case Source::device_monitor: {
      DeviceNotice notice;
      if (monitor->ReadNotice(&notice)) notices.Post(notice);
      break;
    }
    case Source::address_change:
      FollowAddressChange();
      break;
    case Source::sync_change: {
      bool no_device = false;
      if (sync->TakeSyncChange(&no_device) && no_device) links->ReopenDeviceLinks(DeviceKind::sync_serial);
      break;
    }
  }
}

UsbManager::UsbManager(ManagerParts parts) : parts_(std::move(parts)) {
  if (!parts_.install_drivers) parts_.install_drivers = [] { InstallDrivers(); };
}

UsbManager::~UsbManager() { Stop(); }

std::int32_t UsbManager::Start(const char* mode, std::int32_t terminal_port, std::int32_t server_port) {
  if (started_) return -1;
  RelayMode relay_mode;
  if (mode && SameTextIgnoringCase(mode, "UDPLAN"))
    relay_mode = RelayMode::lan;
  else if (mode && SameTextIgnoringCase(mode, "UDPWAN"))
    relay_mode = RelayMode::wan;
  else
    return kInvalidMode;

  auto session = std::make_shared<Session>();
  session->sync = parts_.sync();
  session->adapter = parts_.adapter();
  session->links = parts_.links();
  session->links->UseSync(session->sync.get());
  session->relay = std::make_unique<Relay>(*session->sync);
  auto tcp_port = static_cast<std::uint16_t>(terminal_port);
  if (!session->relay->OpenRelaySockets(relay_mode, tcp_port, static_cast<std::uint16_t>(server_port))) {
    // Nothing of this start stays: the port can be tried again at once.
    return -1;
  }
  if (session->adapter->FindDeviceAdapter(&session->adapter_id)) session->RefreshAdapterAddress();
  parts_.install_drivers();
  // The window answers on this thread; the worker waits on the monitor.
  event_window_ = parts_.event_window([session](const DeviceNotice& notice) { session->notices.Post(notice); });
  session->monitor = parts_.monitor();
  session->watching = session->adapter->WatchAddressChanges();
  session->relay->OpenTcpListener(tcp_port);

  session_ = session;
  worker_ = std::thread([session]() mutable {
    session->Work();
    // The caller that waits for `finished` holds the session until it saw
    // it: the session is then taken apart by that caller, never here after
    // an unload went on.
    std::shared_ptr<platform::Event> finished = session->finished;
    session.reset();
    finished->set();
  });
  bool ready = session->ready.wait(kWorkerWaitMs);
  started_ = true;
  return ready ? 0 : -1;
}

std::int32_t UsbManager::Stop() { return StopWith(true); }

std::int32_t UsbManager::StopUnjoined() { return StopWith(false); }

std::int32_t UsbManager::StopWith(bool may_join) {
  if (!started_) return -1;
  std::shared_ptr<Session> session = std::move(session_);
  if (!may_join) session->sync->KeepApartmentAtEnd();
  session->stopping = true;
  session->stop.set();
  bool ended = session->finished->wait(kWorkerWaitMs);
  if (ended && may_join)
    worker_.join();
  else
    worker_.detach();  // it ends on its own, and its session with it
  if (ended) {
    session->relay->CloseRelaySockets();
    session->relay->CloseTcp();
  }
  // The window goes on this thread whatever the worker does; it posts into
  // the session, which it no longer holds afterwards.
  event_window_.reset();
  if (ended && session->watching) session->adapter->StopAddressWatch();
  session.reset();
  // A worker let go may still be installing a driver from the lists.
  if (ended) FreeDriverLists();
  started_ = false;
  return ended ? 1 : 0;
}

void UsbManager::PostDeviceNotice(const DeviceNotice& notice) {
  if (session_ && notice.kind != DeviceKind::none) session_->notices.Post(notice);
}

}  // namespace qor::usb
