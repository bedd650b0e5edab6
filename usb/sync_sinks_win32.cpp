/*
 * Implements the two sinks: QueryInterface goes through Answer, the counts move with interlocked
 * increments and decrements, and the connection events forward true or false to
 * SyncConnection::Report.
 */
#include "usb/sync_sinks_win32.h"

#include <utility>

namespace qor::usb {

namespace {

// Hands out `self` for IUnknown and for `own`, and nothing else.
HRESULT Answer(REFIID iid, const IID& own, IUnknown* self, void** object) {
  // A null out pointer is refused before anything is counted.
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
    // The caller receives an owned reference, so it is counted before it is handed out.
    self->AddRef();
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace

MyRAPISink::MyRAPISink(std::shared_ptr<SyncConnection> connection) : connection_(std::move(connection)) {}

HRESULT MyRAPISink::QueryInterface(REFIID iid, void** object) { return Answer(iid, kRapiSinkInterface, this, object); }

ULONG MyRAPISink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG MyRAPISink::Release() {
  LONG left = InterlockedDecrement(&references_);
  // The count is returned from the local copy because the members are gone after delete; the
  // private destructor leaves Release as the only way to end the object.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT MyRAPISink::OnDeviceConnected(IRAPIDevice*) {
  connection_->Report(true);
  return S_OK;
}

HRESULT MyRAPISink::OnDeviceDisconnected(IRAPIDevice*) {
  connection_->Report(false);
  return S_OK;
}

MyDccManSink::MyDccManSink(std::shared_ptr<SyncConnection> connection) : connection_(std::move(connection)) {}

HRESULT MyDccManSink::QueryInterface(REFIID iid, void** object) {
  // The pointer is handed out through the IDccManSink2 base, which also serves as its IUnknown.
  return Answer(iid, kDccManSinkInterface, static_cast<IDccManSink2*>(this), object);
}

ULONG MyDccManSink::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG MyDccManSink::Release() {
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT MyDccManSink::OnLogIpAddr(DWORD) {
  connection_->Report(true);
  return S_OK;
}

HRESULT MyDccManSink::OnLogTerminated() { return S_OK; }
HRESULT MyDccManSink::OnLogActive() { return S_OK; }
HRESULT MyDccManSink::OnLogInactive() { return S_OK; }
HRESULT MyDccManSink::OnLogAnswered() { return S_OK; }
HRESULT MyDccManSink::OnLogListen() { return S_OK; }

HRESULT MyDccManSink::OnLogDisconnection() {
  connection_->Report(false);
  return S_OK;
}

HRESULT MyDccManSink::OnLogError() { return S_OK; }

// The address itself is ignored; only its arrival counts, as with OnLogIpAddr.
HRESULT MyDccManSink::OnLogIpAddrEx(const SOCKADDR_STORAGE*) {
  connection_->Report(true);
  return S_OK;
}

}  // namespace qor::usb
