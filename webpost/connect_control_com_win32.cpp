#include "webpost/connect_control_com_win32.h"

#include "webpost/connect_control_members.h"

namespace qor::webpost::com {

namespace {

// An automation string as the control's text: a null BSTR is empty text.
std::u16string text_of(BSTR value) {
  if (!value) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(value), SysStringLen(value));
}

HRESULT give_text(const std::u16string& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Members without a result of their own give an empty variant.
HRESULT done(VARIANT* result) {
  if (result) VariantInit(result);
  return S_OK;
}

// The host's messages, run while Connect and PostAnswer wait, so that a host
// with windows stays alive (and can call Terminate). A quit request is left
// for the host's own loop to see.
void pump_messages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A reference held for a call that runs the host's messages: the host may
// let go of its last reference meanwhile (its form closes), and the object
// must outlive the call.
class CallReference {
 public:
  explicit CallReference(ConnectControlCom* object) : object_(object) { object_->AddRef(); }
  ~CallReference() { object_->Release(); }
  CallReference(const CallReference&) = delete;
  CallReference& operator=(const CallReference&) = delete;

 private:
  ConnectControlCom* object_;
};

// 200 x 20 pixels in HIMETRIC at 96 dpi: room for a status text.
const dispatch::com::ControlClass kControlClass = {kClassId, kInterfaceId, kEventsId, kMiscStatus, 0, {5292, 529}};

}  // namespace

ConnectControlCom::ConnectControlCom() : AutomationControl(kControlClass) {
  control_.set_event_pump(pump_messages);
  control_.on_status_line([this](const std::u16string& text) { show_text(std::wstring(text.begin(), text.end())); });
}

void* ConnectControlCom::own_interface(REFIID iid) {
  return IsEqualIID(iid, IID_ISupportErrorInfo) ? static_cast<ISupportErrorInfo*>(this) : nullptr;
}

HRESULT ConnectControlCom::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) {
  CallReference hold(this);
  raised_description_.clear();
  HRESULT hr = AutomationControl::Invoke(member, iid, locale, flags, params, result, exception, bad_argument);
  // A raised error reaches a scripting host as an exception record with
  // the control's description, whether or not the platform's dispatcher
  // filled one from the error record.
  if (FAILED(hr) && exception && !raised_description_.empty()) {
    if (hr != DISP_E_EXCEPTION) {
      ZeroMemory(exception, sizeof *exception);
      exception->scode = hr;
    }
    if (!exception->bstrDescription)
      exception->bstrDescription = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(raised_description_.data()),
                                                     static_cast<UINT>(raised_description_.size()));
    if (!exception->bstrSource) exception->bstrSource = SysAllocString(L"WebPost.ConnectControl");
    hr = DISP_E_EXCEPTION;
  }
  return hr;
}

HRESULT ConnectControlCom::raise(HRESULT status, const std::u16string& description) {
  raised_description_ = description;
  ICreateErrorInfo* create = nullptr;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(kInterfaceId);
    create->SetSource(const_cast<LPOLESTR>(L"WebPost.ConnectControl"));
    std::wstring text(description.begin(), description.end());
    create->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
      SetErrorInfo(0, info);
      info->Release();
    }
    create->Release();
  }
  return status;
}

// --- _ConnectControl -----------------------------------------------------------

HRESULT ConnectControlCom::Connect(VARIANT* result) {
  CallReference hold(this);
  control_.connect();
  return done(result);
}
HRESULT ConnectControlCom::Terminate(VARIANT* result) {
  control_.terminate();
  return done(result);
}
HRESULT ConnectControlCom::GetFieldName(LONG index, BSTR* result) {
  return give_text(control_.get_field_name(index), result);
}
HRESULT ConnectControlCom::GetValue(BSTR field_name, BSTR* result) {
  return give_text(control_.get_value(text_of(field_name)), result);
}
HRESULT ConnectControlCom::GetTag(BSTR field_name, BSTR* result) {
  return give_text(control_.get_tag(text_of(field_name)), result);
}
HRESULT ConnectControlCom::UpdateValue(BSTR field_name, BSTR new_value, VARIANT* result) {
  control_.update_value(text_of(field_name), text_of(new_value));
  return done(result);
}
HRESULT ConnectControlCom::PostAnswer(VARIANT* result) {
  CallReference hold(this);
  control_.post_answer();
  return done(result);
}
HRESULT ConnectControlCom::GetDataLine(VARIANT* result) {
  if (result) VariantInit(result);
  if (auto error = control_.get_data_line()) return raise(raised_status(error->number), error->description);
  return S_OK;
}
HRESULT ConnectControlCom::ClearText(VARIANT* result) {
  control_.clear_text();
  return done(result);
}
HRESULT ConnectControlCom::ClearError(VARIANT* result) {
  control_.clear_error();
  return done(result);
}
HRESULT ConnectControlCom::put_HttpAddress(BSTR value) {
  control_.set_http_address(text_of(value));
  return S_OK;
}
HRESULT ConnectControlCom::put_Proxy(BSTR value) {
  control_.set_proxy(text_of(value));
  return S_OK;
}
HRESULT ConnectControlCom::put_URL(BSTR value) {
  control_.set_url(text_of(value));
  return S_OK;
}
HRESULT ConnectControlCom::get_NbrField(LONG* value) {
  if (!value) return E_POINTER;
  *value = control_.nbr_field();
  return S_OK;
}
HRESULT ConnectControlCom::get_HTMLPage(BSTR* value) { return give_text(control_.html_page(), value); }
HRESULT ConnectControlCom::get_InProcess(VARIANT_BOOL* value) {
  if (!value) return E_POINTER;
  *value = control_.in_process() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT ConnectControlCom::get_ErrMessage(BSTR* value) { return give_text(control_.err_message(), value); }

// --- error records -----------------------------------------------------------

HRESULT ConnectControlCom::InterfaceSupportsErrorInfo(REFIID iid) {
  return IsEqualIID(iid, kInterfaceId) ? S_OK : S_FALSE;
}

}  // namespace qor::webpost::com
