#pragma once
// A COM control class of ours: its dual automation interface `Interface`
// (IDispatch served from the module's type library) together with the
// control interfaces of OleControl, one reference count and one
// QueryInterface for all of them. A class derives from
// AutomationControl<ITheInterface>, implements the interface's own
// methods, and is made by the class factory through create_control<>.
#include <ocidl.h>
#include <windows.h>

#include <atomic>

#include "dispatch/com_server_win32.h"
#include "dispatch/ole_control_win32.h"

namespace qor::dispatch::com {

template <typename Interface>
class AutomationControl : public Interface, public OleControl {
 public:
  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
        IsEqualIID(iid, control_class().interface_id))
      *object = static_cast<Interface*>(this);
    else if (void* part = control_interface(iid))
      *object = part;
    else if (void* own = own_interface(iid))
      *object = own;
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --references_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return dispatch_.GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return dispatch_.GetTypeInfo(index, locale, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return dispatch_.GetIDsOfNames(names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* bad_argument) override {
    return dispatch_.Invoke(static_cast<Interface*>(this), member, flags, params, result, exception, bad_argument);
  }

  // Reads the interface's description from the module's type library.
  HRESULT load_type_info() { return dispatch_.load(own_module_path(), control_class().interface_id); }

 protected:
  explicit AutomationControl(const ControlClass& cls) : OleControl(cls) {}

  // A further interface of the class (not yet referenced), or null.
  virtual void* own_interface(REFIID) { return nullptr; }

 private:
  std::atomic<long> references_{1};
  TypeInfoDispatch dispatch_;
};

// The class factory's creator for `Control` (see com_server_win32.h): a new
// control asked for `iid`.
template <typename Control>
HRESULT create_control(REFIID iid, void** object) {
  if (object) *object = nullptr;
  Control* made = nullptr;
  try {
    // The object's members allocate.
    made = new Control;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = made->load_type_info();
  if (SUCCEEDED(hr)) hr = made->QueryInterface(iid, object);
  made->Release();
  return hr;
}

}  // namespace qor::dispatch::com
