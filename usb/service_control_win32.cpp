// Service start and stop through the service control manager.
#include <algorithm>
#include <vector>

#include "platform/win32/windows_support.h"
#include "usb/service_control.h"

namespace qor::usb {

namespace {

constexpr int kMaxPolls = 10;

// A service manager or service handle, closed by CloseServiceHandle.
class ScopedServiceHandle {
 public:
  explicit ScopedServiceHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScopedServiceHandle() {
    if (handle_) CloseServiceHandle(handle_);
  }
  ScopedServiceHandle(const ScopedServiceHandle&) = delete;
  ScopedServiceHandle& operator=(const ScopedServiceHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

// The service opened with `access` (besides status query) in the active
// service database; empty when the manager or the service cannot be opened.
class OpenedService {
 public:
  OpenedService(const std::u16string& name, DWORD access)
      : manager_(OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT)),
        service_(manager_ ? OpenServiceW(manager_.get(), reinterpret_cast<const wchar_t*>(name.c_str()),
                                         SERVICE_QUERY_STATUS | access)
                          : nullptr) {}

  explicit operator bool() const { return static_cast<bool>(service_); }
  SC_HANDLE get() const { return service_.get(); }

  // Reads the status; false when it cannot be read. The size is asked
  // first, as the call wants for this information level.
  bool ReadStatus(SERVICE_STATUS_PROCESS* status) const {
    DWORD needed = 0;
    QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, nullptr, 0, &needed);
    if (needed < sizeof *status) needed = sizeof *status;
    std::vector<BYTE> buffer(needed);
    if (!QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, buffer.data(), needed, &needed)) return false;
    std::copy_n(buffer.data(), sizeof *status, reinterpret_cast<BYTE*>(status));
    return true;
  }

  // Reads the status again after each pause while the service reports
  // `pending`, at most kMaxPolls times; false when a read fails.
  bool WaitWhilePending(SERVICE_STATUS_PROCESS* status, DWORD pending) const {
    for (int poll = 0; poll < kMaxPolls && status->dwCurrentState == pending; ++poll) {
      Sleep(ServicePollIntervalMs(status->dwWaitHint));
      if (!ReadStatus(status)) return false;
    }
    return true;
  }

 private:
  ScopedServiceHandle manager_;
  ScopedServiceHandle service_;
};

}  // namespace

std::uint32_t ServicePollIntervalMs(std::uint32_t wait_hint_ms) {
  return std::clamp<std::uint32_t>(wait_hint_ms / 10, 1000, 10000);
}

bool ServiceIsRunning(const std::u16string& name) {
  OpenedService service(name, 0);
  SERVICE_STATUS_PROCESS status{};
  if (!service || !service.ReadStatus(&status)) return false;
  return status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_RUNNING;
}

bool ServiceStart(const std::u16string& name) {
  OpenedService service(name, SERVICE_START);
  SERVICE_STATUS_PROCESS status{};
  if (!service || !service.ReadStatus(&status)) return false;
  if (status.dwCurrentState == SERVICE_RUNNING) return false;
  // A service that is starting already refuses the start; it is waited for
  // all the same.
  if (!StartServiceW(service.get(), 0, nullptr) && status.dwCurrentState != SERVICE_START_PENDING) return false;
  // Read at once: a service that is running already needs no pause.
  if (!service.ReadStatus(&status) || !service.WaitWhilePending(&status, SERVICE_START_PENDING)) return false;
  return status.dwCurrentState == SERVICE_RUNNING;
}

bool ServiceStop(const std::u16string& name, bool* was_running) {
  OpenedService service(name, SERVICE_STOP);
  SERVICE_STATUS_PROCESS status{};
  if (!service || !service.ReadStatus(&status)) return false;
  if (was_running)
    *was_running = status.dwCurrentState == SERVICE_START_PENDING || status.dwCurrentState == SERVICE_RUNNING;
  if (status.dwCurrentState == SERVICE_STOPPED) return false;
  SERVICE_STATUS control_status{};
  // A service that is stopping already refuses the control; it is waited
  // for all the same.
  if (!ControlService(service.get(), SERVICE_CONTROL_STOP, &control_status) &&
      status.dwCurrentState != SERVICE_STOP_PENDING)
    return false;
  if (!service.ReadStatus(&status) || !service.WaitWhilePending(&status, SERVICE_STOP_PENDING)) return false;
  return status.dwCurrentState == SERVICE_STOPPED;
}

}  // namespace qor::usb
