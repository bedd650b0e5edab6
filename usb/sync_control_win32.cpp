// The desktop synchronisation control on Windows: the software's settings
// in the registry, its connection events through its COM objects (created
// at run time, so a PC without the software simply has none), its manager
// program and its services.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <iphlpapi.h>

#include <atomic>
#include <vector>

#include "platform/version.h"
#include "usb/service_control.h"
#include "usb/sync_connection.h"
#include "usb/sync_control.h"
#include "usb/sync_interfaces_win32.h"
#include "usb/sync_manager_program_win32.h"
#include "usb/sync_registry.h"
#include "usb/sync_sinks_win32.h"
#include "usb/udp_port_release.h"

namespace qor::usb {

namespace {

const std::u16string kConnectionService = u"WcesComm";
// How long a restarted manager program is given to set up its objects
// before QorUsb registers with them again.
constexpr DWORD kManagerSettleMs = 500;

// True when the process token's groups hold the interactive logon SID
// (S-1-5-4); false when that cannot be read.
bool ProcessIsInteractive() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  platform::win32::ScopedHandle token_owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID interactive = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0, &interactive))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  bool found = false;
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i) found = EqualSid(groups->Groups[i].Sid, interactive);
  FreeSid(interactive);
  return found;
}

// True when a row of the system's UDP listener table has `port`.
bool UdpPortListed(std::uint16_t port) {
  ULONG size = 0;
  if (GetUdpTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return false;
  std::vector<BYTE> buffer(size);
  auto* table = reinterpret_cast<MIB_UDPTABLE*>(buffer.data());
  if (GetUdpTable(table, &size, FALSE) != NO_ERROR) return false;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    // The port sits in the low 16 bits in network byte order.
    if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) return true;
  }
  return false;
}

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

class WindowsSyncControl : public SyncControl {
 public:
  void BeginSyncControl() override {
    // The software calls the sinks on threads of the multi-threaded
    // apartment, which the worker joins for as long as the control runs.
    HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    apartment_joined_ = SUCCEEDED(joined);
    ApplySyncSettings(&settings_);
    // A service process of the older systems has no desktop session whose
    // software it could listen to.
    if (platform::is_windows_major5() && !ProcessIsInteractive()) return;
    connection_ = std::make_shared<SyncConnection>();
    if (!rapi_desktop_ && FAILED(CoCreateInstance(kRapiDesktopClass, nullptr, CLSCTX_INPROC_SERVER,
                                                  kRapiDesktopInterface, reinterpret_cast<void**>(&rapi_desktop_))))
      rapi_desktop_ = nullptr;
    if (rapi_desktop_ && !rapi_sink_) {
      rapi_sink_ = new MyRAPISink(connection_);
      rapi_advised_ = SUCCEEDED(rapi_desktop_->Advise(rapi_sink_, &rapi_cookie_));
    }
    RegisterWithDccMan();
  }

  void EndSyncControl() override {
    if (rapi_advised_ && SUCCEEDED(rapi_desktop_->UnAdvise(rapi_cookie_))) rapi_advised_ = false;
    ReleaseAndClear(rapi_sink_);
    ReleaseAndClear(rapi_desktop_);
    UnregisterFromDccMan();
    // A sink the software still holds keeps the connection state alive; it
    // is no longer offered to the worker.
    connection_.reset();
    RestoreSyncSettings(&settings_);
    if (apartment_joined_ && !keep_apartment_) CoUninitialize();
    apartment_joined_ = false;
  }

  void KeepApartmentAtEnd() override { keep_apartment_ = true; }

  // Offered only while a sink is registered: without the software nothing
  // would ever set it.
  platform::Event* SyncEvent() override {
    return connection_ && (rapi_advised_ || dccman_advised_) ? &connection_->event() : nullptr;
  }

  bool TakeSyncChange(bool* no_device_connected) override {
    bool connected = false;
    if (!connection_ || !connection_->Take(&connected)) return false;
    *no_device_connected = !connected;
    return true;
  }

  bool ReleaseUdpPort(std::uint16_t port) override {
    PortReleaseSteps steps;
    steps.is_windows_major5 = platform::is_windows_major5;
    steps.service_is_running = ServiceIsRunning;
    steps.udp_port_listed = UdpPortListed;
    steps.service_stop = [](const std::u16string& name) { return ServiceStop(name); };
    steps.service_start = ServiceStart;
    return ReleaseUdpPortBy(steps, port);
  }

  bool IsSyncDeviceConnected() override {
    if (!rapi_desktop_) return false;
    IRAPIEnumDevices* devices = nullptr;
    if (FAILED(rapi_desktop_->EnumDevices(&devices)) || !devices) return false;
    ULONG count = 0;
    bool counted = SUCCEEDED(devices->GetCount(&count));
    devices->Release();
    return counted && count > 0;
  }

  bool StopSyncManager() override {
    UnregisterFromDccMan();
    return manager_.Close();
  }

  bool StartSyncManager() override {
    if (!manager_.Launch()) return false;
    Sleep(kManagerSettleMs);
    RegisterWithDccMan();
    if (HWND notify = FindWindowW(L"DccManObject_Notify", nullptr))
      PostMessageW(notify, WM_DEVICECHANGE, 0x0007 /* DBT_DEVNODES_CHANGED */, 0);
    return true;
  }

  bool TakeOverFromSync() override {
    stopped_by_qorusb_ = StopSyncManager();
    if (stopped_by_qorusb_) return false;
    bool was_running = false;
    bool stopped_service = ServiceStop(kConnectionService, &was_running);
    stopped_by_qorusb_ = was_running;
    return stopped_service;
  }

  void GiveBackToSync() override {
    if (StartSyncManager() || ServiceStart(kConnectionService)) stopped_by_qorusb_ = false;
  }

  bool SyncStoppedByQorUsb() const override { return stopped_by_qorusb_; }

 private:
  void RegisterWithDccMan() {
    if (!connection_) return;
    if (!dccman_ && FAILED(CoCreateInstance(kDccManClass, nullptr, CLSCTX_INPROC_SERVER, kDccManInterface,
                                            reinterpret_cast<void**>(&dccman_)))) {
      dccman_ = nullptr;
      return;
    }
    if (dccman_sink_) return;
    dccman_sink_ = new MyDccManSink(connection_);
    dccman_advised_ = SUCCEEDED(dccman_->Advise(dccman_sink_, &dccman_cookie_));
  }

  void UnregisterFromDccMan() {
    if (dccman_advised_ && SUCCEEDED(dccman_->Unadvise(dccman_cookie_))) dccman_advised_ = false;
    ReleaseAndClear(dccman_sink_);
    ReleaseAndClear(dccman_);
  }

  bool apartment_joined_ = false;
  std::atomic<bool> keep_apartment_{false};
  SyncSettingsChanges settings_;
  std::shared_ptr<SyncConnection> connection_;

  IRAPIDesktop* rapi_desktop_ = nullptr;
  MyRAPISink* rapi_sink_ = nullptr;
  DWORD_PTR rapi_cookie_ = 0;
  bool rapi_advised_ = false;

  IDccMan* dccman_ = nullptr;
  MyDccManSink* dccman_sink_ = nullptr;
  DWORD dccman_cookie_ = 0;
  bool dccman_advised_ = false;

  SyncManagerProgram manager_;
  bool stopped_by_qorusb_ = false;
};

}  // namespace

std::unique_ptr<SyncControl> MakeSyncControl() { return std::make_unique<WindowsSyncControl>(); }

}  // namespace qor::usb
