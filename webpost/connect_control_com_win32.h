#pragma once
// The form control as an in-process COM object: _ConnectControl (with
// IDispatch from the embedded type library) over ConnectControl, the error
// record of a raised error (GetDataLine on a malformed page), and the
// control interfaces of a visible control whose face is the status line:
// placed on a host's window it shows the line in a child window
// (dispatch/ole_control_win32.h); the class information names its (empty)
// event interface.
#include <oaidl.h>
#include <ocidl.h>
#include <windows.h>

#include <string>

#include "dispatch/automation_control_win32.h"
#include "webpost/connect_control.h"

namespace qor::webpost::com {

// {D9D69C9F-4742-465F-B026-797EC1C05BA3}
constexpr GUID kLibraryId = {0xD9D69C9F, 0x4742, 0x465F, {0xB0, 0x26, 0x79, 0x7E, 0xC1, 0xC0, 0x5B, 0xA3}};
// {77FACEC4-8FAE-4297-8A6C-705D6328C218}
constexpr GUID kClassId = {0x77FACEC4, 0x8FAE, 0x4297, {0x8A, 0x6C, 0x70, 0x5D, 0x63, 0x28, 0xC2, 0x18}};
// {D0B3B824-68FC-46FF-AA2B-8A0089372EE6} _ConnectControl
constexpr GUID kInterfaceId = {0xD0B3B824, 0x68FC, 0x46FF, {0xAA, 0x2B, 0x8A, 0x00, 0x89, 0x37, 0x2E, 0xE6}};
// {32071455-3B08-4F3D-8FD0-B2ED1DCD89BB} __ConnectControl
constexpr GUID kEventsId = {0x32071455, 0x3B08, 0x4F3D, {0x8F, 0xD0, 0xB2, 0xED, 0x1D, 0xCD, 0x89, 0xBB}};

// _ConnectControl as the vtable the type library describes (WebPost.idl,
// same order).
struct IConnectControl : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Connect(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Terminate(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFieldName(LONG index, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(BSTR field_name, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTag(BSTR field_name, BSTR* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateValue(BSTR field_name, BSTR new_value, VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE PostAnswer(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDataLine(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearText(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearError(VARIANT* result) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_HttpAddress(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Proxy(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_URL(BSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NbrField(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HTMLPage(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_InProcess(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ErrMessage(BSTR* value) = 0;
};

// A visible control: ACTIVATEWHENVISIBLE | INSIDEOUT | CANTLINKINSIDE |
// RECOMPOSEONRESIZE | SETCLIENTSITEFIRST (also the registry's MiscStatus "1").
constexpr DWORD kMiscStatus = 131473;
constexpr wchar_t kMiscStatusText[] = L"131473";

class ConnectControlCom final : public dispatch::com::AutomationControl<IConnectControl>, public ISupportErrorInfo {
 public:
  ConnectControlCom();

  // The class factory's creator: a new control asked for `iid`.
  static HRESULT create(REFIID iid, void** object) {
    return dispatch::com::create_control<ConnectControlCom>(iid, object);
  }

  // IUnknown, one for every interface (ISupportErrorInfo's too)
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return AutomationControl::QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AutomationControl::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return AutomationControl::Release(); }

  // IDispatch: the platform's dispatch, and a raised error's record
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override;

  // _ConnectControl
  HRESULT STDMETHODCALLTYPE Connect(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE Terminate(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE GetFieldName(LONG index, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE GetValue(BSTR field_name, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE GetTag(BSTR field_name, BSTR* result) override;
  HRESULT STDMETHODCALLTYPE UpdateValue(BSTR field_name, BSTR new_value, VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE PostAnswer(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE GetDataLine(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE ClearText(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE ClearError(VARIANT* result) override;
  HRESULT STDMETHODCALLTYPE put_HttpAddress(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_Proxy(BSTR value) override;
  HRESULT STDMETHODCALLTYPE put_URL(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_NbrField(LONG* value) override;
  HRESULT STDMETHODCALLTYPE get_HTMLPage(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_InProcess(VARIANT_BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_ErrMessage(BSTR* value) override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  void* own_interface(REFIID iid) override;

  // The member's error for the host: an error record with `description`.
  HRESULT raise(HRESULT status, const std::u16string& description);

  ConnectControl control_;
  std::u16string raised_description_;
};

}  // namespace qor::webpost::com
