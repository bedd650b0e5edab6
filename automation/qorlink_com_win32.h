#pragma once
// The QorLink class as an in-process COM object: IQorLink (with IDispatch
// from the embedded type library) over the shared QorLinkObject, and the
// platform's control interfaces of an invisible control: a form designer
// draws its icon, and its extent is kept (dispatch/ole_control_win32.h).
#include <windows.h>

#include "automation/iqorlink_win32.h"
#include "automation/qorlink_object.h"
#include "dispatch/automation_control_win32.h"

namespace qor::automation::com {

class QorLinkCom final : public dispatch::com::AutomationControl<IQorLink> {
 public:
  QorLinkCom();

  // The class factory's creator: a new object asked for `iid`.
  static HRESULT create(REFIID iid, void** object) { return dispatch::com::create_control<QorLinkCom>(iid, object); }

  // IQorLink
  HRESULT STDMETHODCALLTYPE get_ServerName(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_ServerName(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Instance(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Instance(BSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Id(LONG* value) override;
  HRESULT STDMETHODCALLTYPE put_Id(LONG value) override;
  HRESULT STDMETHODCALLTYPE Check(LONG* rc) override;
  HRESULT STDMETHODCALLTYPE OpenPipe(BSTR pipe_name, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE ClosePipe(BSTR pipe_name, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE WaitData(BSTR pipe_name, LONG* terminal, LONG time_out, BSTR* cmd, BSTR* data,
                                     LONG* rc) override;
  HRESULT STDMETHODCALLTYPE SendData(LONG terminal, LONG time_out, BSTR cmd, BSTR data, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE CheckTerminal(LONG terminal, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE Start(LONG mode, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE Stop(LONG* rc) override;
  HRESULT STDMETHODCALLTYPE SendFile(LONG terminal, LONG time_out, BSTR local_file, BSTR remote_file,
                                     LONG* rc) override;
  HRESULT STDMETHODCALLTYPE ReceiveFile(LONG terminal, LONG time_out, BSTR remote_file, BSTR local_file,
                                        LONG* rc) override;
  HRESULT STDMETHODCALLTYPE RunScript(BSTR script_name, LONG time_out, BSTR parameters, LONG* rc) override;
  HRESULT STDMETHODCALLTYPE get_Version(BSTR* value) override;

 private:
  QorLinkObject object_;
};

}  // namespace qor::automation::com
