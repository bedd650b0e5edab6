// The device network adapter on Windows: the USB network adapter of the Net
// setup class whose device description is one of the two texts of a Windows
// Mobile terminal, its address from the IP helper's adapter list, and
// address changes from the IP helper's change notification.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <iphlpapi.h>
#include <setupapi.h>

#include <cstring>
#include <vector>

#include "platform/text.h"
#include "usb/device_adapter.h"
#include "usb/played_adapter.h"

namespace qor::usb {

namespace {

// The Net setup class {4D36E972-E325-11CE-BFC1-08002BE10318}.
const GUID kNetClass = {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Compared exactly: letter case matters.
const wchar_t* const kAdapterDescriptions[] = {L"Windows Mobile-based Device",
                                               L"Microsoft Windows Mobile Remote Adapter"};

// The first buffer asked for holds one adapter entry.
constexpr ULONG kFirstAdapterBuffer = 648;

// How long a stop waits for a cancelled change request to complete.
constexpr DWORD kCancelWaitMs = 1000;

using CancelChangeNotify = BOOL(WINAPI*)(LPOVERLAPPED);

class WindowsDeviceAdapter : public DeviceAdapter {
 public:
  ~WindowsDeviceAdapter() override { StopAddressWatch(); }

  bool FindDeviceAdapter(std::u16string* id) override {
    id->clear();
    HDEVINFO set = SetupDiGetClassDevsW(&kNetClass, L"USB", nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; id->empty() && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
      wchar_t description[512] = {};
      DWORD type = 0;
      if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_DEVICEDESC, &type,
                                             reinterpret_cast<BYTE*>(description), sizeof description - sizeof(wchar_t),
                                             nullptr))
        continue;
      bool known = false;
      for (const wchar_t* text : kAdapterDescriptions) known |= std::wcscmp(description, text) == 0;
      if (!known) continue;
      HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_QUERY_VALUE);
      if (key == INVALID_HANDLE_VALUE) continue;
      wchar_t value[129] = {};
      DWORD size = 256;
      if (RegQueryValueExW(key, L"NetCfgInstanceId", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
              ERROR_SUCCESS &&
          type == REG_SZ)
        *id = reinterpret_cast<const char16_t*>(value);
      RegCloseKey(key);
    }
    SetupDiDestroyDeviceInfoList(set);
    return !id->empty();
  }

  bool ReadAdapterAddress(const std::u16string& id, std::string* address, std::string* mask) override {
    std::vector<unsigned char> buffer(kFirstAdapterBuffer);
    ULONG size = kFirstAdapterBuffer;
    DWORD result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    if (result == ERROR_BUFFER_OVERFLOW && size > buffer.size()) {
      buffer.resize(size);
      result = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
    }
    if (result != ERROR_SUCCESS) return false;
    std::string name = platform::to_ansi(id);
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); adapter; adapter = adapter->Next) {
      if (name != adapter->AdapterName) continue;
      *address = adapter->IpAddressList.IpAddress.String;
      *mask = adapter->IpAddressList.IpMask.String;
      return true;
    }
    return false;
  }

  bool WatchAddressChanges() override {
    StopAddressWatch();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return false;
    request_ = new OVERLAPPED{};
    request_->hEvent = event;
    notification_ = nullptr;
    if (NotifyAddrChange(&notification_, request_) != ERROR_IO_PENDING) {
      CloseHandle(event);
      delete request_;
      request_ = nullptr;
      return false;
    }
    return true;
  }

  platform::WaitHandle AddressChangeHandle() override {
    return request_ ? reinterpret_cast<platform::WaitHandle>(request_->hEvent) : platform::invalid_wait_handle;
  }

  bool TakeAddressChange(bool* changed) override {
    *changed = false;
    if (!request_ || WaitForSingleObject(request_->hEvent, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(request_->hEvent);
    DWORD bytes = 0;
    if (!GetOverlappedResult(notification_, request_, &bytes, FALSE)) return true;
    *changed = true;
    HANDLE event = request_->hEvent;
    *request_ = OVERLAPPED{};
    request_->hEvent = event;
    NotifyAddrChange(&notification_, request_);
    return true;
  }

  void StopAddressWatch() override {
    if (!request_) return;
    // Looked up at this moment, in the IP helper that is loaded already.
    HMODULE helper = GetModuleHandleW(L"Iphlpapi.dll");
    auto cancel =
        helper ? reinterpret_cast<CancelChangeNotify>(GetProcAddress(helper, "CancelIPChangeNotify")) : nullptr;
    // The system writes the request's record and sets its event when the
    // request completes, a cancelled one too. Only a cancel whose completion
    // was seen frees them; otherwise (no cancel on this system, or it did
    // not complete in time) both are left to the process rather than freed
    // under a request that may still complete.
    if (cancel && cancel(request_) && WaitForSingleObject(request_->hEvent, kCancelWaitMs) == WAIT_OBJECT_0) {
      CloseHandle(request_->hEvent);
      delete request_;
    }
    request_ = nullptr;
    notification_ = nullptr;
  }

 private:
  // The pending change request's record, on the heap so that it can outlive
  // this object when its request cannot be cancelled.
  OVERLAPPED* request_ = nullptr;
  HANDLE notification_ = nullptr;
};

}  // namespace

std::unique_ptr<DeviceAdapter> MakeDeviceAdapter() {
  if (std::unique_ptr<DeviceAdapter> played = MakePlayedAdapter()) return played;
  return std::make_unique<WindowsDeviceAdapter>();
}

}  // namespace qor::usb
