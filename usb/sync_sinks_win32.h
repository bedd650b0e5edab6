#pragma once
// QorUsb's two event sinks registered with the synchronisation software.
// Both are COM objects whose reference count starts at 1 for their creator,
// moves by interlocked steps (the software calls from its own threads) and
// frees the object at 0. Each only reports to the shared SyncConnection:
// connected or disconnected; every other notification is acknowledged and
// ignored. All methods return S_OK.
#include <memory>

#include "usb/sync_connection.h"
#include "usb/sync_interfaces_win32.h"

namespace qor::usb {

class MyRAPISink final : public IRAPISink {
 public:
  explicit MyRAPISink(std::shared_ptr<SyncConnection> connection);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnDeviceConnected(IRAPIDevice* device) override;
  HRESULT STDMETHODCALLTYPE OnDeviceDisconnected(IRAPIDevice* device) override;

 private:
  ~MyRAPISink() = default;

  LONG references_ = 1;
  std::shared_ptr<SyncConnection> connection_;
};

class MyDccManSink final : public IDccManSink2 {
 public:
  explicit MyDccManSink(std::shared_ptr<SyncConnection> connection);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // An address given to the device means it is connected.
  HRESULT STDMETHODCALLTYPE OnLogIpAddr(DWORD address) override;
  HRESULT STDMETHODCALLTYPE OnLogTerminated() override;
  HRESULT STDMETHODCALLTYPE OnLogActive() override;
  HRESULT STDMETHODCALLTYPE OnLogInactive() override;
  HRESULT STDMETHODCALLTYPE OnLogAnswered() override;
  HRESULT STDMETHODCALLTYPE OnLogListen() override;
  HRESULT STDMETHODCALLTYPE OnLogDisconnection() override;
  HRESULT STDMETHODCALLTYPE OnLogError() override;
  HRESULT STDMETHODCALLTYPE OnLogIpAddrEx(const SOCKADDR_STORAGE* address) override;

 private:
  ~MyDccManSink() = default;

  LONG references_ = 1;
  std::shared_ptr<SyncConnection> connection_;
};

}  // namespace qor::usb
