#include "automation/qorlink_com_win32.h"

#include "automation/file_version.h"

namespace qor::automation::com {

namespace {

// An automation string as the object's text: a null BSTR is a null text.
Text text_of(BSTR value) {
  if (!value) return std::nullopt;
  return std::u16string(reinterpret_cast<const char16_t*>(value), SysStringLen(value));
}

// A new BSTR of a text; a null text gives a null BSTR. False when memory is
// short.
bool make_bstr(const Text& text, BSTR* out) {
  *out = nullptr;
  if (!text) return true;
  *out = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text->data()), static_cast<UINT>(text->size()));
  return *out != nullptr;
}

HRESULT get_text(const Text& text, BSTR* value) {
  if (!value) return E_POINTER;
  return make_bstr(text, value) ? S_OK : E_OUTOFMEMORY;
}

// Every method reports through rc and succeeds; without a place for rc there
// is nothing to report to. Nothing may unwind out of a COM method into the
// caller: converting the arguments can throw before the object's own
// catch-all is reached (a BSTR too large for memory), and that too is the
// exception result.
template <typename Call>
HRESULT report(LONG* rc, Call call) {
  if (!rc) return E_POINTER;
  try {
    *rc = call();
  } catch (...) {
    *rc = kException;
  }
  return S_OK;
}

// An invisible control whose icon (resource 201) a form designer draws:
// OLEMISC_INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE | INSIDEOUT |
// CANTLINKINSIDE | RECOMPOSEONRESIZE | SETCLIENTSITEFIRST (the registry's
// MiscStatus "1"), 32 x 32 pixels (the icon) in HIMETRIC at 96 dpi.
const dispatch::com::ControlClass kControlClass = {kClassId, kInterfaceId, GUID_NULL, 132497, 201, {847, 847}};

}  // namespace

QorLinkCom::QorLinkCom() : AutomationControl(kControlClass), object_(default_client_binding()) {}

HRESULT QorLinkCom::get_ServerName(BSTR* value) { return get_text(object_.server_name(), value); }
HRESULT QorLinkCom::put_ServerName(BSTR value) {
  try {
    object_.set_server_name(text_of(value));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
HRESULT QorLinkCom::get_Instance(BSTR* value) { return get_text(object_.instance(), value); }
HRESULT QorLinkCom::put_Instance(BSTR value) {
  try {
    object_.set_instance(text_of(value));
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
HRESULT QorLinkCom::get_Id(LONG* value) {
  if (!value) return E_POINTER;
  *value = object_.id();
  return S_OK;
}
HRESULT QorLinkCom::put_Id(LONG value) { return object_.set_id(value) ? S_OK : E_FAIL; }

HRESULT QorLinkCom::Check(LONG* rc) {
  return report(rc, [&] { return object_.check(); });
}
HRESULT QorLinkCom::OpenPipe(BSTR pipe_name, LONG* rc) {
  return report(rc, [&] { return object_.open_pipe(text_of(pipe_name)); });
}
HRESULT QorLinkCom::ClosePipe(BSTR pipe_name, LONG* rc) {
  return report(rc, [&] { return object_.close_pipe(text_of(pipe_name)); });
}
HRESULT QorLinkCom::WaitData(BSTR pipe_name, LONG* terminal, LONG time_out, BSTR* cmd, BSTR* data, LONG* rc) {
  return report(rc, [&]() -> LONG {
    int32_t received = 0;
    Text type, text;
    int32_t result = object_.wait_data(text_of(pipe_name), &received, time_out, &type, &text);
    if (result <= 0) return result;
    // [out] parameters: written, never freed (the caller's place holds
    // nothing of value, or nothing at all in a marshalled call).
    BSTR new_cmd = nullptr, new_data = nullptr;
    if ((cmd && !make_bstr(type, &new_cmd)) || (data && !make_bstr(text, &new_data))) {
      SysFreeString(new_cmd);
      return kException;
    }
    if (terminal) *terminal = received;
    if (cmd) *cmd = new_cmd;
    if (data) *data = new_data;
    return result;
  });
}
HRESULT QorLinkCom::SendData(LONG terminal, LONG time_out, BSTR cmd, BSTR data, LONG* rc) {
  return report(rc, [&] { return object_.send_data(terminal, time_out, text_of(cmd), text_of(data)); });
}
HRESULT QorLinkCom::CheckTerminal(LONG terminal, LONG* rc) {
  return report(rc, [&] { return object_.check_terminal(terminal); });
}
HRESULT QorLinkCom::Start(LONG mode, LONG* rc) {
  return report(rc, [&]() -> LONG {
    // Check through the interface, as a host would call it.
    LONG checked = 0;
    static_cast<IQorLink*>(this)->Check(&checked);
    if (checked == QorLink_OK) return QorLink_OK;
    return object_.start_server(mode);
  });
}
HRESULT QorLinkCom::Stop(LONG* rc) {
  return report(rc, [&] { return object_.stop(); });
}
HRESULT QorLinkCom::SendFile(LONG terminal, LONG time_out, BSTR local_file, BSTR remote_file, LONG* rc) {
  return report(rc, [&] { return object_.send_file(terminal, time_out, text_of(local_file), text_of(remote_file)); });
}
HRESULT QorLinkCom::ReceiveFile(LONG terminal, LONG time_out, BSTR remote_file, BSTR local_file, LONG* rc) {
  return report(rc,
                [&] { return object_.receive_file(terminal, time_out, text_of(remote_file), text_of(local_file)); });
}
HRESULT QorLinkCom::RunScript(BSTR script_name, LONG time_out, BSTR parameters, LONG* rc) {
  return report(rc, [&] { return object_.run_script(text_of(script_name), time_out, text_of(parameters)); });
}
HRESULT QorLinkCom::get_Version(BSTR* value) {
  if (!value) return E_POINTER;
  try {
    return get_text(own_file_version(), value);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace qor::automation::com
